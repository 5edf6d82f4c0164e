// The host's own prolog and the structure of the job around the document's
// pages. Written for this host from the PostScript language's own operators:
// each short name is the operator or small procedure the plug-in's injected
// code expects. Nothing here comes from another driver's prolog.
#include "render_host.h"

namespace psdriver {

const char* HostProlog() {
  return R"PS(%%BeginResource: procset ZemraHost 1.0 0
userdict begin
/d {def} bind def
/bd {bind def} bind d
/ld {load def} bd
/U {userdict} bd
/` {begin} bd
/E {end} bd
/~ {exch} bd
/@ {dup} bd
/! {pop} bd
/$ {roll} bd
/^ {index} bd
/? {ifelse} bd
/+ {translate} bd
/+S {scale} bd
/V {div} bd
/R {rotate} bd
/T true d
/F false d
/N {newpath} bd
/M {moveto} bd
/I {lineto} bd
/- {rlineto} bd
/C {closepath} bd
/K {stroke} bd
/L {fill} bd
/Lw {setlinewidth} bd
/Lc {setlinecap} bd
/Lj {setlinejoin} bd
/rs {rectstroke} bd
/rc {rectclip} bd
/: {gsave} bd
/; {grestore} bd
/colspRefresh {} bd
% A document page's own showpage does nothing while its body runs: the host
% ends the page itself with LH, after the plug-in's showpage injection.
/zemrabody false d
/showpage {zemrabody not {//systemdict /showpage get exec} if} bd
/LH {//systemdict /showpage get exec} bd
% The host's page-layout dictionary: its definenup is replaced by the
% plug-in's N-up procedure set when the job prints several pages a sheet.
/ZemraHostNup 4 dict d
ZemraHostNup /definenup true put
end
%%EndResource
)PS";
}

std::string EscapePsString(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c == u'(' || c == u')' || c == u'\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == 0x7F || c > 0x7E) {
      // Control characters and anything outside ASCII as octal escapes of
      // the character's low byte, or '?' beyond Latin-1.
      char buf[8];
      const unsigned v = c <= 0xFF ? unsigned(c) : unsigned('?');
      if (v == '?') out += '?';
      else {
        snprintf(buf, sizeof buf, "\\%03o", v);
        out += buf;
      }
    } else {
      out += char(c);
    }
  }
  return out;
}

}  // namespace psdriver
