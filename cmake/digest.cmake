# Writes the SHA-256 digest of IN to OUT, alone on its line (no file name, so
# the digest file is the same in every checkout).
#   cmake -DIN=file -DOUT=file -P digest.cmake
file(SHA256 ${IN} digest)
file(WRITE ${OUT}.tmp "${digest}\n")
file(RENAME ${OUT}.tmp ${OUT})
