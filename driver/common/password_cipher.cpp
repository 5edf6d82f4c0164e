// Cipher primitives over libcrypto and the key material.
#define OPENSSL_SUPPRESS_DEPRECATED  // single DES has only the low-level interface without the legacy provider
#include "password_cipher.h"

#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/evp.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "plat/kernel.h"

namespace cipher {
namespace {

const char kBuiltInKeys[] =
#include "cipher_keys_default.inc"
    ;

// Two digits make a byte, the high one first: "1F" gives 1 * 16 + 15 = 31. The text must have
// exactly 2 * n digits, in either case.
bool ParseHex(const std::string& hex, BYTE* out, size_t n) {
  if (hex.size() != 2 * n) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned v = 0;
    for (int j = 0; j < 2; ++j) {
      char c = hex[2 * i + j];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + unsigned(d);
    }
    out[i] = BYTE(v);
  }
  return true;
}

// A permutation of 0 .. n-1, each index once.
bool ParsePermutation(std::istringstream& in, BYTE* out, int n) {
  // Room for indexes below 32; the longest list read here is aesPerm with 20. As n numbers in
  // range without a repeat are required, no index can be left out.
  bool seen[32] = {};
  for (int i = 0; i < n; ++i) {
    int v = -1;
    if (!(in >> v) || v < 0 || v >= n || seen[v]) return false;
    seen[v] = true;
    out[i] = BYTE(v);
  }
  std::string rest;
  return !(in >> rest);
}

// Guards the pointer g_loaded, not the material behind it: GetKeyMaterial hands out a reference
// that outlives the lock, so loaded material must not change while in use.
std::mutex g_lock;
std::unique_ptr<KeyMaterial> g_loaded;  // null: the built-in material

// Parsed on the first call and then kept. The included text has to meet the rules of
// ParseKeyMaterial, because FindRow relies on a closing row in each table.
const KeyMaterial& BuiltIn() {
  static const KeyMaterial m = [] {
    KeyMaterial k{};
    ParseKeyMaterial(kBuiltInKeys, &k);
    return k;
  }();
  return m;
}

struct EvpCtx {
  EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
  ~EvpCtx() { EVP_CIPHER_CTX_free(p); }
};

bool Sha256(const BYTE* data, size_t n, BYTE out[32]) {
  unsigned len = 0;
  return EVP_Digest(data, n, out, &len, EVP_sha256(), nullptr) == 1 && len == 32;
}

// Key and IV of AES mode from a 20-byte key record.
bool DeriveAes(const BYTE* record, BYTE key[32], BYTE iv[16]) {
  BYTE digest[32];
  // The first 10 bytes, hashed, are the 32-byte key; the last 10 give a digest whose first 16
  // bytes are the IV. Nothing random enters, so deciphering derives the same pair from the record
  // alone.
  if (!Sha256(record, 10, key) || !Sha256(record + 10, 10, digest)) return false;
  std::memcpy(iv, digest, 16);
  Cleanse(digest, sizeof digest);
  return true;
}

// The key record of AES mode: the table row (rearranged) or the given one.
void ChooseAesRecord(const BYTE* given, INT32 keyId, INT32 modelId, BYTE out[kAesKeyRecordBytes]) {
  if (keyId != 0 || !given) {
    const KeyMaterial& km = GetKeyMaterial();
    const AesKeyRow& row = FindAesKey(keyId, modelId);
    // aesPerm[i] names the table byte that goes to place i; a record given by the caller is copied
    // without this rearranging.
    for (DWORD i = 0; i < kAesKeyRecordBytes; ++i) out[i] = row.key[km.aesPerm[i]];
  } else {
    std::memcpy(out, given, kAesKeyRecordBytes);
  }
}

// Works in place on a multiple of 16 bytes. libcrypto's own padding is off because the AesMode
// functions write and check theirs. The record, key and IV are wiped whether or not the cipher
// succeeded.
bool AesCbc(BYTE* data, DWORD length, const BYTE* keyRecord, INT32 keyId, INT32 modelId, bool encrypt) {
  BYTE record[kAesKeyRecordBytes], key[32], iv[16];
  ChooseAesRecord(keyRecord, keyId, modelId, record);
  bool ok = DeriveAes(record, key, iv);
  if (ok) {
    EvpCtx ctx;
    int out1 = 0, out2 = 0;
    ok = ctx.p && EVP_CipherInit_ex(ctx.p, EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
         EVP_CIPHER_CTX_set_padding(ctx.p, 0) == 1 &&
         EVP_CipherUpdate(ctx.p, data, &out1, data, int(length)) == 1 &&
         EVP_CipherFinal_ex(ctx.p, data + out1, &out2) == 1 && DWORD(out1 + out2) == length;
  }
  Cleanse(record, sizeof record);
  Cleanse(key, sizeof key);
  Cleanse(iv, sizeof iv);
  return ok;
}

// Each call builds its own key schedule, so two threads never share one.
void DesBlocks(BYTE* data, DWORD blocks, INT32 keyId, INT32 modelId, bool encrypt) {
  const KeyMaterial& km = GetKeyMaterial();
  const DesKeyRow& row = FindDesKey(keyId, modelId);
  DES_cblock key;
  // desOrder[i] is the table position of key byte i, so the key must be put in order before its
  // schedule is built.
  for (DWORD i = 0; i < kDesKeyBytes; ++i) key[i] = row.key[km.desOrder[i]];
  DES_key_schedule schedule;
  DES_set_key_unchecked(&key, &schedule);
  for (DWORD b = 0; b < blocks; ++b) {
    DES_cblock block;
    std::memcpy(block, data + 8 * b, 8);
    DES_ecb_encrypt(&block, &block, &schedule, encrypt ? DES_ENCRYPT : DES_DECRYPT);
    std::memcpy(data + 8 * b, block, 8);
    Cleanse(block, sizeof block);
  }
  Cleanse(&schedule, sizeof schedule);
  Cleanse(key, sizeof key);
}

}  // namespace

void Cleanse(void* p, size_t n) {
  if (p && n) OPENSSL_cleanse(p, n);
}

bool ParseKeyMaterial(const std::string& text, KeyMaterial* out) {
  // Filled aside and moved to *out only after the last check, which is what leaves *out alone on
  // failure. The zeros also terminate fallback, whose 20 characters fill all but its last byte.
  KeyMaterial k{};
  bool order = false, perm = false, fallback = false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A '#' starts a comment anywhere in a line, so no value can contain one, not even the
    // fallback text.
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) continue;
    if (word == "desorder") {
      if (!ParsePermutation(in, k.desOrder, kDesKeyBytes)) return false;
      order = true;
    } else if (word == "aesperm") {
      if (!ParsePermutation(in, k.aesPerm, kAesKeyRecordBytes)) return false;
      perm = true;
    } else if (word == "fallback") {
      std::string v, rest;
      if (!(in >> v) || v.size() != kAesKeyRecordBytes || (in >> rest)) return false;
      std::memcpy(k.fallback, v.data(), kAesKeyRecordBytes);
      fallback = true;
    } else if (word == "family") {
      std::string kind, name, rest;
      // Read wider than INT32 so that 2147483648, for example, is refused as out of range instead
      // of being changed by the cast.
      long long keyId, modelId;
      if (!(in >> kind >> name >> keyId >> modelId) || (in >> rest)) return false;
      if ((kind != "aes" && kind != "des") || name.size() > 31) return false;
      if (keyId < 0 || keyId > 0x7FFFFFFF || modelId < 0 || modelId > 0x7FFFFFFF) return false;
      (kind == "aes" ? k.aesFamilies : k.desFamilies).push_back({name, INT32(keyId), INT32(modelId)});
    } else if (word == "des" || word == "aes") {
      long long keyId, modelId;
      std::string hex, rest;
      if (!(in >> keyId >> modelId >> hex) || (in >> rest)) return false;
      // Key id -1 is let through here, unlike in a family row, because it marks the closing row.
      if (keyId < -1 || keyId > 0x7FFFFFFF || modelId < 0 || modelId > 0x7FFFFFFF) return false;
      if (word == "des") {
        DesKeyRow r{INT32(keyId), INT32(modelId), {}};
        if (!ParseHex(hex, r.key, kDesKeyBytes)) return false;
        k.des.push_back(r);
      } else {
        AesKeyRow r{INT32(keyId), INT32(modelId), {}};
        if (!ParseHex(hex, r.key, kAesKeyRecordBytes)) return false;
        k.aes.push_back(r);
      }
    } else {
      return false;
    }
  }
  // Each table ends with exactly one closing row, and has it last.
  auto closed = [](const auto& rows) {
    if (rows.empty() || rows.back().keyId != -1) return false;
    for (size_t i = 0; i + 1 < rows.size(); ++i)
      if (rows[i].keyId == -1) return false;
    return true;
  };
  if (!order || !perm || !fallback || !closed(k.des) || !closed(k.aes)) return false;
  *out = std::move(k);
  return true;
}

const KeyMaterial& GetKeyMaterial() {
  // BuiltIn may run its first parse under this lock, so ParseKeyMaterial must not call
  // GetKeyMaterial.
  std::lock_guard<std::mutex> g(g_lock);
  return g_loaded ? *g_loaded : BuiltIn();
}

bool LoadKeyMaterial(LPCWSTR dir) {
  {
    // Material already handed out stays valid: once a file is in use, a
    // later load (every attach of a library asks) has nothing to read.
    std::lock_guard<std::mutex> g(g_lock);
    if (g_loaded) return true;
  }
  std::u16string path = dir ? std::u16string(dir) : std::u16string();
  if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'\\';
  for (const char* c = kKeyFileName; *c; ++c) path += char16_t(*c);
  // Reading and parsing happen without the lock, so other threads can go on using the current
  // material; g_loaded is therefore tested again before it is set.
  std::ifstream in(plat::ToLinuxPath(path), std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  auto k = std::make_unique<KeyMaterial>();
  if (!ParseKeyMaterial(text.str(), k.get())) return false;
  std::lock_guard<std::mutex> g(g_lock);
  // Another thread may have loaded it meanwhile: the first stays.
  if (!g_loaded) g_loaded = std::move(k);
  return true;
}

void ResetKeyMaterial() {
  // Only for tests, between cases; no caller holds a reference across it.
  std::lock_guard<std::mutex> g(g_lock);
  // From here GetKeyMaterial answers the built-in material, and the next LoadKeyMaterial reads its
  // file again.
  g_loaded.reset();
}

// Both loops stop short of the closing row, which is answered only when the search fails. Rows of
// one key id must stand together, as the model search ends at the first other key id. With rows
// (3, 1), (3, 2), (4, 1), key 3 gives the second row for model 2, the first for model 0 and the
// closing row for model 9.
template <typename Row>
static const Row& FindRow(const std::vector<Row>& rows, INT32 keyId, INT32 modelId) {
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    if (rows[i].keyId != keyId) continue;
    if (modelId == 0) return rows[i];
    for (size_t j = i; j + 1 < rows.size() && rows[j].keyId == keyId; ++j)
      if (rows[j].modelId == modelId) return rows[j];
    break;
  }
  return rows.back();
}

const DesKeyRow& FindDesKey(INT32 keyId, INT32 modelId) { return FindRow(GetKeyMaterial().des, keyId, modelId); }
const AesKeyRow& FindAesKey(INT32 keyId, INT32 modelId) { return FindRow(GetKeyMaterial().aes, keyId, modelId); }

DWORD DesModeEncrypt(BYTE* data, DWORD length, DWORD capacity, INT32 keyId, INT32 modelId) {
  const DWORD whole = length / 8, total = (whole + 1) * 8;
  if (!data || total > capacity) return 0;
  const DWORD r = length % 8;
  // Length 10 gives whole = 1, total = 16 and r = 2, so six bytes of value 6 follow. Length 64
  // gains a full block of eights and becomes 72.
  std::memset(data + whole * 8 + r, int(8 - r), 8 - r);
  DesBlocks(data, whole + 1, keyId, modelId, true);
  return total;
}

void DesModeDecrypt(BYTE* data, DWORD length, INT32 keyId, INT32 modelId) {
  const DWORD blocks = length / 8;
  if (!data || blocks == 0) return;
  DesBlocks(data, blocks, keyId, modelId, false);
  // Only the last byte is looked at: in 72 bytes with an 8 at the end, the zero goes to byte 64. A
  // value outside 1 to 8 leaves the deciphered bytes as they are.
  const BYTE m = data[blocks * 8 - 1];
  if (m >= 1 && m <= 8) data[blocks * 8 - m] = 0;
}

DWORD AesModeEncrypt(BYTE* data, DWORD length, DWORD capacity, const BYTE* keyRecord, INT32 keyId, INT32 modelId) {
  const DWORD total = (length / 16 + 1) * 16;
  if (!data || total > capacity) return 0;
  const BYTE p = BYTE(total - length);
  // Length 20 gives total = 32 and p = 12, so twelve bytes of value 11 follow the text; length 16
  // gains a whole block of value 15.
  std::memset(data + length, p - 1, p);
  if (!AesCbc(data, total, keyRecord, keyId, modelId, true)) {
    // The buffer is shared by input and output, so a caller that gets 0 here no longer has its
    // text.
    Cleanse(data, total);
    return 0;
  }
  return total;
}

DWORD AesModeDecrypt(BYTE* data, DWORD length, const BYTE* keyRecord, INT32 keyId, INT32 modelId) {
  const DWORD whole = length / 16 * 16;
  if (!data || whole == 0) return 0;
  if (!AesCbc(data, whole, keyRecord, keyId, modelId, false)) {
    Cleanse(data, whole);
    return 0;
  }
  // One less than the number of padding bytes. As v + 1 must stay below whole, an empty text,
  // which is all padding, is answered with 0 like a failure.
  const DWORD v = data[whole - 1];
  // Every padding byte must hold p - 1; anything else is a wrong key or
  // damaged data, reported as failure instead of handed on as a password.
  bool ok = v + 1 < whole;
  for (DWORD i = 0; ok && i <= v; ++i) ok = data[whole - 1 - i] == v;
  if (!ok) {
    Cleanse(data, whole);
    return 0;
  }
  // With whole = 32 and v = 11, bytes 20 to 31 become zero and 20 is answered, so a zero byte
  // follows the text.
  std::memset(data + whole - v - 1, 0, v + 1);
  return whole - v - 1;
}

}  // namespace cipher
