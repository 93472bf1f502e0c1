/*
 * Builds an outgoing MIME message and hands it piece by piece to a TMimeSink. WriteMimeMessage
 * writes the header fields, the text (raw or quoted-printable), any data the sink feeds, and then
 * each attachment between boundary lines. Header values pass through EncodedWord, DisplayName or
 * MimeParameter and then FoldHeader, while bodies pass through TQuotedPrintable, Base64Line or
 * UULine. Each writer checks the sink's Stopped() before it sends and returns early once that is
 * true, so a cancelled send leaves a truncated message, not an error. A TQuotedPrintable keeps its
 * column between Encode calls, so one encoder must serve a whole body.
 */
#include "apps/support/mime_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <random>
#include <stdexcept>

#include "platform/unique_fd.h"

namespace kavrin::support {

namespace {

// Quoted-printable and raw text go out in blocks of this many bytes. TQuotedPrintable keeps its
// column across blocks, so the block size does not move its soft line breaks.
constexpr std::size_t kTextBlock = 2048;
// 2280 is 40 lines of 57 bytes, so a chunk edge always falls on a line edge and each base64 line
// but the last carries exactly 57 bytes (76 characters).
constexpr std::size_t kBase64Chunk = 2280;
// 1800 is 40 lines of 45 bytes, so in SendUUEncoded a chunk edge likewise never splits a line.
constexpr std::size_t kUUChunk = 1800;
constexpr std::string_view kSpecials = "()<>[]:;@\\,\"";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

bool IsControl(unsigned char c) { return c < 32 || c == 127; }

std::string Hex(unsigned char c) { return {'=', kHexDigits[c >> 4], kHexDigits[c & 15]}; }

bool NeedsEncoding(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return IsControl(b) || b > 126;
  });
}

// Encoded words of at most 75 characters (RFC 2047 section 2), blank-separated so that a header can
// fold between them; a "=XX" is never split, nor, in UTF-8, the bytes of one character.
std::string Word(std::string_view text, bool phrase, bool utf8 = false) {
  const std::string_view open = utf8 ? "=?UTF-8?Q?" : "=?ISO-8859-1?Q?";
  // This is the room left for encoded text once the prefix and the closing "?=" are counted: 75 -
  // 15 - 2 = 58 for ISO-8859-1, and 75 - 10 - 2 = 63 for UTF-8.
  const std::size_t mostPayload = 75 - open.size() - 2;
  std::string words;
  std::string payload;
  auto close = [&] {
    if (!words.empty()) words += ' ';
    words += std::string(open) + payload + "?=";
    payload.clear();
  };
  // unit holds the encoded form of one source character (several bytes in UTF-8) so that it enters
  // a word whole; e.g. a UTF-8 é becomes the six characters "=C3=A9".
  std::string unit;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // "_" and "?" raw would end or change the word when it is decoded.
    if (c == ' ')
      unit += "_";
    else if (c == '_' || c == '?' || c == '=' || IsControl(c) || c > 126 ||
             (phrase && kSpecials.find(static_cast<char>(c)) != std::string_view::npos))
      unit += Hex(c);
    else
      unit += static_cast<char>(c);
    // A continuation byte follows: the character is not whole yet.
    if (utf8 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80 && c >= 0x80) continue;
    // A unit that would overflow the current word closes it and starts the next one.
    if (payload.size() + unit.size() > mostPayload) close();
    payload += unit;
    unit.clear();
  }
  // Empty text still yields one empty encoded word, so the result is never empty.
  if (!payload.empty() || words.empty()) close();
  return words;
}

// A run without blanks longer than this fits no header line (RFC 5322's 998) once folded.
constexpr std::size_t kLongestRun = 900;

// Counts characters since the last blank or tab: 901 non-blank characters in a row return true,
// 900 do not.
bool HasLongRun(std::string_view text) {
  std::size_t run = 0;
  for (char c : text) {
    run = c == ' ' || c == '\t' ? 0 : run + 1;
    if (run > kLongestRun) return true;
  }
  return false;
}

// Returns everything after the last "/", or the whole path when there is none; a path ending in
// "/" gives an empty name.
std::string BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A quoted parameter value: no control character may reach the header, quotes are escaped.
std::string Quoted(std::string_view value) {
  std::string out = "\"";
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsControl(c)) {
      out += '_';
      continue;
    }
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

// A header token (content type, disposition) never carries a control character or a quote.
std::string Token(std::string_view value) {
  std::string out;
  for (char ch : value)
    if (!IsControl(static_cast<unsigned char>(ch)) && ch != '"') out += ch;
  return out;
}

// Bytes above 126 become "_", so the result is 7-bit.
std::string SevenBit(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) > 126) c = '_';
  return text;
}

// Returns the first most bytes of text, or all of it when it is shorter.
std::string Cut(const std::string& text, std::size_t most) { return text.substr(0, std::min(text.size(), most)); }

// Reads the file into memory 64 KiB at a time until read returns 0, and retries a read interrupted
// by a signal. A failure to open or read throws std::runtime_error, which WriteMimeMessage catches
// for each attachment.
std::string ReadWholeFile(const std::string& path) {
  platform::detail::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) throw std::runtime_error("cannot open " + path);
  std::string data;
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::runtime_error("cannot read " + path);
    if (got == 0) return data;
    data.append(buffer, static_cast<std::size_t>(got));
  }
}

// Folds the field and sends it as one header, unless the sink has stopped.
void Header(TMimeSink& sink, std::string_view field) {
  if (!sink.Stopped()) sink.SendHeader(FoldHeader(field));
}

// One field for all mailboxes, one mailbox a line, a long one folded inside its name; never cut.
void WriteAddressField(TMimeSink& sink, const char* field, const TStringList& lines) {
  if (lines.empty()) return;
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string address, name;
    SplitRecipient(lines[i], &address, &name);
    if (i > 0) text += "\r\n";
    // The first mailbox carries the field name and each later one starts with a blank, so after
    // the CR LF it continues the same field; e.g. two recipients give "To: a@x," CR LF " b@y".
    const std::string lead = i == 0 ? std::string(field) + ": " : " ";
    text += FoldHeader(lead + (name.empty() ? address : DisplayName(name) + " <" + address + ">") +
                       (i + 1 < lines.size() ? "," : ""));
  }
  if (!sink.Stopped()) sink.SendHeader(text);
}

// Matches the field name case-insensitively, directly followed by ":"; "date: x" matches "Date",
// but "Date : x" and "Dates: x" do not.
bool HasField(const TStringList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [name](const std::string& line) {
    if (line.size() <= name.size() || line[name.size()] != ':') return false;
    for (std::size_t i = 0; i < name.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i])))
        return false;
    return true;
  });
}

void TextPartLines(TMimeSink& sink, std::string_view text, bool quoted_printable) {
  // The charset is ISO-8859-1 only when the text has a byte above 126, and the transfer-encoding
  // line appears only for quoted-printable text.
  Header(sink,
         std::string("Content-Type: text/plain; charset=\"") + (HasEightBit(text) ? "ISO-8859-1" : "us-ascii") + "\"");
  if (quoted_printable) Header(sink, "Content-Transfer-Encoding: quoted-printable");
}

void SendBase64(TMimeSink& sink, const std::string& data) {
  sink.Info(6, std::to_string(data.size()));
  std::size_t done = 0;
  for (std::size_t chunk = 0; chunk < data.size() && !sink.Stopped(); chunk += kBase64Chunk) {
    const std::string_view block = std::string_view(data).substr(chunk, kBase64Chunk);
    for (std::size_t at = 0; at < block.size() && !sink.Stopped(); at += 57) {
      const std::string_view piece = block.substr(at, 57);
      sink.SendLine(Base64Line(piece));
      // Info 7 gets the running byte count after each full 57-byte line; a short last line is not
      // counted here.
      if (piece.size() == 57) {
        done += 57;
        sink.Info(7, std::to_string(done));
      }
    }
  }
  if (!sink.Stopped()) sink.Info(7, std::to_string(done + 3));
}

void SendQuotedPrintable(TMimeSink& sink, const std::string& data) {
  // One encoder for the whole file keeps soft line breaks right across the 2048-byte blocks, and
  // the empty line ends the last encoded line before the boundary.
  TQuotedPrintable encoder;
  for (std::size_t at = 0; at < data.size() && !sink.Stopped(); at += kTextBlock)
    sink.SendData(encoder.Encode(std::string_view(data).substr(at, kTextBlock)));
  if (!sink.Stopped()) sink.SendLine("");
}

void SendPlainText(TMimeSink& sink, const std::string& data) {
  // Whole lines, never cut: a text attachment must arrive as it is.
  std::size_t at = 0;
  while (at < data.size() && !sink.Stopped()) {
    std::size_t end = data.find('\n', at);
    if (end == std::string::npos) end = data.size();
    std::string_view line = std::string_view(data).substr(at, end - at);
    // A CR LF line end loses its CR so that each line goes out with exactly one CR LF; a bare LF
    // gets one as well.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    sink.SendData(std::string(line) + "\r\n");
    at = end + 1;
  }
  // The line end before the boundary belongs to the boundary: the file's last line keeps its own.
  if (!sink.Stopped()) sink.SendLine("");
}

void SendUUEncoded(TMimeSink& sink, const std::string& data, const std::string& begin_name) {
  sink.SendLine(std::string(61, '='));
  if (!sink.Stopped()) sink.SendLine("begin 666 " + begin_name);
  for (std::size_t chunk = 0; chunk < data.size() && !sink.Stopped(); chunk += kUUChunk) {
    const std::string_view block = std::string_view(data).substr(chunk, kUUChunk);
    // Each line holds up to 45 bytes, and UULine writes that count first.
    for (std::size_t at = 0; at < block.size() && !sink.Stopped(); at += 45)
      sink.SendLine(UULine(block.substr(at, 45)));
  }
  // uudecode needs the zero-length line before "end".
  if (!sink.Stopped()) sink.SendLine("`");
  if (!sink.Stopped()) sink.SendLine("end");
}

TAttachEncoding AutomaticEncoding(const std::string& data) {
  // Plain text only when it arrives unchanged: printable lines within the mail limit.
  std::size_t column = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == '\n') {
      column = 0;
      continue;
    }
    // The CR of a CR LF pair is part of a line end, not a control; a lone CR counts as a control
    // and forces base64.
    if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') continue;
    // Tabs pass, but a byte above 126, any other control, or the 999th character of a line picks
    // base64; e.g. "a\tb\r\n" stays plain text.
    if (c > 126 || (IsControl(c) && c != '\t') || ++column > 998) return TAttachEncoding::Base64;
  }
  return TAttachEncoding::PlainText;
}

void SendAttachment(TMimeSink& sink, const std::string& line, const TAttachmentSettings* settings) {
  // A non-empty settings->FileName, cut to 255 bytes, replaces the Attachments line as the file to
  // read.
  const std::string path = settings != nullptr && !settings->FileName.empty() ? Cut(settings->FileName, 255) : line;
  sink.Info(5, path);
  // Read first: a file that cannot be read leaves no part behind.
  const std::string data = ReadWholeFile(path);
  if (sink.Stopped()) return;

  // Without settings the part is base64 application/octet-stream named by the file's base name;
  // Automatic takes effect only when settings exist.
  TAttachEncoding encoding = TAttachEncoding::Base64;
  std::string type = "application/octet-stream";
  std::string disposition = "attachment";
  std::string description;
  std::string name = BaseName(path);
  if (settings != nullptr) {
    encoding = settings->Encoding == TAttachEncoding::Automatic ? AutomaticEncoding(data) : settings->Encoding;
    // Values beyond the enum's last member fall back to base64.
    if (encoding > TAttachEncoding::UUEncode) encoding = TAttachEncoding::Base64;
    const bool text = encoding == TAttachEncoding::PlainText || encoding == TAttachEncoding::QuotedPrintable;
    // An explicit content type wins; otherwise the text encodings give text/plain and all others
    // give octet-stream.
    type = !settings->ContentType.empty() ? Token(Cut(settings->ContentType, 80))
           : text                         ? "text/plain"
                                          : "application/octet-stream";
    // Token can strip a disposition down to nothing, and then no Content-Disposition line is
    // written.
    if (!settings->Disposition.empty()) disposition = Token(Cut(settings->Disposition, 30));
    description = Cut(settings->Description, 255);
    if (!settings->Name.empty()) name = Cut(settings->Name, 255);
  }

  sink.SendLine(std::string("--") + kBoundary);
  // The filename parameter uses the file's base name, not settings->Name. The exception is
  // uuencode, where both parameters take the .uue name.
  std::string file_name = BaseName(path);
  if (encoding == TAttachEncoding::UUEncode) {
    // A uuencoded part is declared octet-stream with no transfer encoding, because its encoding
    // lives in the body's begin and end lines.
    const std::string uue = UUName(name);
    Header(sink, "Content-Type: application/octet-stream; " + MimeParameter("name", uue));
    file_name = uue;
  } else {
    Header(sink, "Content-Type: " + type + "; " + MimeParameter("name", name));
    if (encoding == TAttachEncoding::Base64) Header(sink, "Content-Transfer-Encoding: base64");
    if (encoding == TAttachEncoding::QuotedPrintable) Header(sink, "Content-Transfer-Encoding: Quoted-Printable");
  }
  if (!disposition.empty())
    Header(sink, "Content-Disposition: " + disposition + "; " + MimeParameter("filename", file_name));
  if (!description.empty()) Header(sink, "Content-Description: " + EncodedWord(description));
  if (!sink.Stopped()) sink.SendLine("");
  if (sink.Stopped()) return;

  switch (encoding) {
    case TAttachEncoding::QuotedPrintable: SendQuotedPrintable(sink, data); break;
    case TAttachEncoding::PlainText: SendPlainText(sink, data); break;
    case TAttachEncoding::UUEncode:
      // The begin line names the file itself, not the part: quotes, controls and 8-bit bytes (in a
      // part without a transfer encoding) have no place there.
      SendUUEncoded(sink, data, SevenBit(Token(name)));
      break;
    default: SendBase64(sink, data); break;
  }
}

}  // namespace

// Text with no control character, no byte above 126 and no run over 900 characters passes
// unchanged. Anything else becomes non-phrase encoded words, in which the specials stay literal.
std::string EncodedWord(std::string_view text) {
  return NeedsEncoding(text) || HasLongRun(text) ? Word(text, false) : std::string(text);
}

std::string DisplayName(std::string_view name) {
  if (NeedsEncoding(name) || HasLongRun(name)) return Word(name, true);
  // A plain name without specials goes out as it is. A name such as Smith, John contains "," and
  // so becomes the quoted string "Smith, John".
  if (name.find_first_of(kSpecials) == std::string_view::npos) return std::string(name);
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += "\"";
  // A quoted string is not folded: a long one goes as encoded words, which are.
  return quoted.size() > 70 ? Word(name, true) : quoted;
}

std::string Utf8DisplayName(std::string_view utf8) {
  std::string latin1;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      latin1 += static_cast<char>(b);
    } else if ((b == 0xC2 || b == 0xC3) && i + 1 < utf8.size() &&
               (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      // A C2 or C3 lead byte plus one continuation byte is a code point from 0x80 to 0xFF, which
      // equals its ISO-8859-1 byte: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
      latin1 += static_cast<char>(((b & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      // Any other non-ASCII byte, or a lead byte without its continuation, switches the whole name
      // to UTF-8 encoded words.
      return Word(utf8, true, true);
    }
  }
  return latin1;
}

std::string EncodeHeaderLine(std::string_view line) {
  // Splits at the first ": ", and only the part after it is encoded; a line without ": " is
  // returned unchanged.
  const std::size_t colon = line.find(": ");
  if (colon == std::string_view::npos) return std::string(line);
  return std::string(line.substr(0, colon + 2)) + EncodedWord(line.substr(colon + 2)) + "  ";
}

std::string FoldHeader(std::string_view field) {
  constexpr std::size_t kLimit = 78;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::string out;
  std::size_t start = 0;
  // Each pass emits one line and keeps the rest from start. The blank at the fold begins the next
  // line, so unfolding restores the field exactly.
  while (field.size() - start > kLimit) {
    // A fold goes before a blank that a non-blank follows, and leaves text on the line before it.
    // Not inside a quoted string either: readers that do not unfold would keep the line end in it.
    const std::size_t content = field.find_first_not_of(" \t", start);
    std::size_t best = std::string_view::npos;
    bool quoted = false;
    for (std::size_t p = start; p + 1 < field.size(); ++p) {
      if (field[p] == '\\' && quoted) {
        ++p;
        continue;
      }
      if (field[p] == '"') quoted = !quoted;
      if (quoted || p <= content || !blank(field[p]) || blank(field[p + 1])) continue;
      // best becomes the last candidate within 78 characters of start, or the first one beyond if
      // none lies within. E.g. blanks at 40 and 85 in a 100-character field fold at 40, leaving a
      // 60-character second line.
      if (p - start <= kLimit || best == std::string_view::npos) best = p;
      if (p - start > kLimit) break;
    }
    // With no blank to fold at, the remainder goes out as one long line and is never cut.
    if (best == std::string_view::npos) break;
    out.append(field.substr(start, best - start));
    out += "\r\n";
    start = best;
  }
  out.append(field.substr(start));
  return out;
}

std::string MimeParameter(std::string_view name, std::string_view value) {
  constexpr std::size_t kSection = 60;
  std::string clean(value);
  // Control characters become "_" before either form is chosen.
  for (char& c : clean)
    if (IsControl(static_cast<unsigned char>(c))) c = '_';
  if (!HasEightBit(clean)) {
    // A 7-bit value of up to 60 bytes goes out as one quoted string.
    if (clean.size() <= kSection) return std::string(name) + "=" + Quoted(clean);
    // RFC 2231 section 3: numbered sections, each a quoted string, joined in order by the reader.
    std::string out;
    // E.g. a 130-byte value gives name*0, name*1 and name*2, holding 60, 60 and 10 bytes.
    for (std::size_t at = 0, n = 0; at < clean.size(); at += kSection, ++n) {
      if (!out.empty()) out += "; ";
      out += std::string(name) + "*" + std::to_string(n) + "=" + Quoted(std::string_view(clean).substr(at, kSection));
    }
    return out;
  }
  // RFC 2231 section 4: a charset, an empty language, and every byte outside attribute-char as %XX.
  constexpr std::string_view kAttributeSpecials = "!#$&+-.^_`|~";
  std::vector<std::string> units;
  for (char ch : clean) {
    const auto c = static_cast<unsigned char>(ch);
    // The c < 128 test stops a locale in which std::isalnum accepts high bytes from leaving those
    // bytes unescaped.
    if (std::isalnum(c) != 0 && c < 128)
      units.emplace_back(1, ch);
    else if (kAttributeSpecials.find(ch) != std::string_view::npos)
      units.emplace_back(1, ch);
    else
      units.push_back(std::string{'%', kHexDigits[c >> 4], kHexDigits[c & 15]});
  }
  // Section 0 starts with the charset and the empty language, which take 12 characters.
  std::vector<std::string> sections(1, "ISO-8859-1''");
  for (const std::string& unit : units) {
    // A unit never straddles two sections, so each "%XX" stays whole and a section may end short
    // of 60.
    if (sections.back().size() + unit.size() > kSection) sections.emplace_back();
    sections.back() += unit;
  }
  // A value that fits in one section uses the unnumbered name*= form.
  if (sections.size() == 1) return std::string(name) + "*=" + sections[0];
  std::string out;
  for (std::size_t n = 0; n < sections.size(); ++n) {
    if (!out.empty()) out += "; ";
    out += std::string(name) + "*" + std::to_string(n) + "*=" + sections[n];
  }
  return out;
}

std::string RfcDate(std::time_t moment) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm t{};
  localtime_r(&moment, &t);
  // tm_gmtoff is in seconds east of UTC; e.g. -19800 s gives offset -330, which prints as "-0530".
  const long offset = t.tm_gmtoff / 60;
  const long minutes = offset < 0 ? -offset : offset;
  char text[64];
  // The % 7 and % 12 keep the table indexes in range.
  std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[t.tm_wday % 7], t.tm_mday,
                kMonths[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, offset < 0 ? '-' : '+',
                minutes / 60, minutes % 60);
  return text;
}

std::string NewMessageId(std::string_view from_address) {
  // counter makes ids unique within the process. salt, drawn once from std::random_device, tells
  // apart processes that share a pid and a second.
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t salt = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  // The sender's domain when it is a plain one; else the host's name.
  auto plain = [](std::string_view d) {
    return !d.empty() && d.size() <= 253 && std::all_of(d.begin(), d.end(), [](char c) {
      return (std::isalnum(static_cast<unsigned char>(c)) != 0 && static_cast<unsigned char>(c) < 128) || c == '.' ||
             c == '-';
    });
  };
  const std::size_t at = from_address.rfind('@');
  std::string domain(at == std::string_view::npos ? std::string_view() : from_address.substr(at + 1));
  if (!plain(domain)) {
    char host[256] = {};
    // One byte is held back so that the zeroed buffer stays terminated even if the host name fills
    // it.
    domain = ::gethostname(host, sizeof host - 1) == 0 ? host : "";
    if (!plain(domain)) domain = "localhost";
  }
  char id[96];
  // The fields are the time in hex, the pid, the counter and the salt in hex. With their dots they
  // take at most 66 characters, well within the 96-byte buffer.
  std::snprintf(id, sizeof id, "%llx.%d.%llu.%llx", static_cast<unsigned long long>(std::time(nullptr)),
                static_cast<int>(::getpid()), static_cast<unsigned long long>(++counter),
                static_cast<unsigned long long>(salt));
  return "<" + std::string(id) + "@" + domain + ">";
}

std::string TQuotedPrintable::Encode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // Space, tab, CR and LF are all at or below 32, so they always go out as =20, =09, =0D and
    // =0A, and the text's line ends survive only as encoded bytes.
    if (c <= 32 || c == '=' || c > 126) {
      out += Hex(c);
      column_ += 3;
    } else {
      out += ch;
      column_ += 1;
    }
    // Before a unit the column is at most 70, so a line ends at no more than 73 characters plus
    // the soft-break "=", within quoted-printable's 76.
    if (column_ > 70) {
      column_ = 0;
      out += "=\r\n";
    }
  }
  return out;
}

std::string Base64Line(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each group of 3 bytes gives 4 characters, and a short last group is padded: 1 byte gives two
  // characters and "==", 2 bytes give three characters and "=".
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (n > 1) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (n > 2) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out += n > 2 ? kAlphabet[v & 63] : '=';
  }
  return out;
}

std::string UULine(std::string_view bytes) {
  // The length character is the byte count plus 32, so 45 bytes give "M".
  std::string out(1, static_cast<char>(bytes.size() + 32));
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Zero bytes fill the last triple, as uuencode does: decoders check that the characters past
    // the count carry nothing.
    unsigned char t[3] = {0, 0, 0};
    for (std::size_t k = 0; k < 3 && i + k < bytes.size(); ++k) t[k] = static_cast<unsigned char>(bytes[i + k]);
    const std::uint32_t v = (static_cast<std::uint32_t>(t[0]) << 16) | (static_cast<std::uint32_t>(t[1]) << 8) | t[2];
    // Each 6-bit value goes out plus 32, so a zero value becomes a blank here.
    for (int shift = 18; shift >= 0; shift -= 6) out += static_cast<char>(((v >> shift) & 63) + 32);
  }
  return out;
}

std::string UUName(std::string_view name) {
  // "report.tar.gz" gives "report.tar.uue", and "notes" gives "notes.uue".
  const std::size_t dot = name.find_last_of('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot)) + ".uue";
}

bool TextNeedsQuotedPrintable(std::string_view text) {
  std::size_t column = 0;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // CR and LF reset the line length. A tab is below 32, so it does require quoted-printable.
    if (c == '\r' || c == '\n') {
      column = 0;
      continue;
    }
    if (c < 32 || c > 126 || ++column > 998) return true;
  }
  return false;
}

bool HasEightBit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 126; });
}

std::string JoinLines(const TStringList& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

void SplitRecipient(std::string_view line, std::string* address, std::string* name) {
  // A line with no "|" is all address and gets an empty name. Only the first "|" splits, so any
  // later one stays in the name.
  const std::size_t bar = line.find('|');
  *address = std::string(line.substr(0, bar));
  *name = bar == std::string_view::npos ? std::string() : std::string(line.substr(bar + 1));
}

void WriteMimeMessage(const TMimeMessage& m, TMimeSink& sink) {
  const std::string text = JoinLines(m.MailText);
  // Decided once for the whole text, so that the header and the body agree.
  const bool quoted_printable = TextNeedsQuotedPrintable(text);
  const bool multipart = !m.Attachments.empty();

  Header(sink, "From: " + DisplayName(m.FROM_Name) + " <" + m.FROM_Address + ">");
  if (!sink.Stopped()) WriteAddressField(sink, "To", m.ListTo);
  if (!sink.Stopped()) WriteAddressField(sink, "cc", m.Listcc);
  if (!m.Subject.empty()) Header(sink, EncodeHeaderLine("Subject: " + m.Subject));
  // RFC 5322 section 3.6 requires Date and asks for Message-ID; one the caller gives wins.
  if (!m.Date.empty() && !HasField(m.Headers, "Date")) Header(sink, "Date: " + m.Date);
  if (!m.MessageId.empty() && !HasField(m.Headers, "Message-ID")) Header(sink, "Message-ID: " + m.MessageId);
  Header(sink, "Mime-Version: 1.0");
  if (sink.Stopped()) return;
  // With attachments the message is multipart/mixed and the text gets its own part; without them,
  // the text's type is the message's type.
  if (multipart)
    Header(sink, std::string("Content-Type: multipart/mixed; boundary=\"") + kBoundary + "\"");
  else
    TextPartLines(sink, text, quoted_printable);
  // Caller headers come last, each with its value turned into encoded words where needed.
  for (const std::string& line : m.Headers) {
    if (sink.Stopped()) return;
    Header(sink, EncodeHeaderLine(line));
  }
  if (sink.Stopped()) return;
  sink.SendLine("");

  // An empty text gets no part of its own.
  if (multipart && !text.empty()) {
    if (!sink.Stopped()) sink.SendLine(std::string("--") + kBoundary);
    if (!sink.Stopped()) TextPartLines(sink, text, quoted_printable);
    if (!sink.Stopped()) sink.SendLine("");
  }

  std::size_t fed = 0;
  // Fed data goes out unchanged until FeedData returns false or gives an empty string, and Info 11
  // gets the running total. In a multipart message it lands after the text part's headers, before
  // the text itself.
  while (!sink.Stopped()) {
    std::string data;
    if (!sink.FeedData(data) || data.empty() || sink.Stopped()) break;
    fed += data.size();
    sink.Info(11, std::to_string(fed));
    sink.SendData(data);
  }
  if (sink.Stopped()) return;

  sink.Info(10, std::to_string(text.size()));
  TQuotedPrintable encoder;
  // The text follows the fed data in 2048-byte blocks, either through one quoted-printable encoder
  // or as it is, and Info 11 gets the bytes of text sent so far.
  for (std::size_t at = 0; at < text.size() && !sink.Stopped(); at += kTextBlock) {
    const std::string_view block = std::string_view(text).substr(at, kTextBlock);
    sink.SendData(quoted_printable ? encoder.Encode(block) : std::string(block));
    if (!sink.Stopped()) sink.Info(11, std::to_string(at + block.size()));
  }
  if (sink.Stopped()) return;
  sink.SendLine("");

  if (!multipart) return;
  for (std::size_t i = 0; i < m.Attachments.size() && !sink.Stopped(); ++i) {
    // Settings keys count from 1, so attachment i uses key i + 1.
    auto found = m.Settings.find(i + 1);
    const TAttachmentSettings* settings = found == m.Settings.end() ? nullptr : &found->second;
    try {
      SendAttachment(sink, m.Attachments[i], settings);
    } catch (const std::exception&) {
      if (!sink.Stopped())
        sink.Info(12, settings != nullptr && !settings->FileName.empty() ? settings->FileName : m.Attachments[i]);
    }
  }
  // The closing boundary with its trailing "--" ends the multipart body.
  if (!sink.Stopped()) sink.SendLine(std::string("--") + kBoundary + "--");
  if (!sink.Stopped()) sink.SendLine("");
}

}  // namespace kavrin::support
