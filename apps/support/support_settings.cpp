/*
 * Reads and writes the mail settings and the working directory through a TRegFile. Every read
 * falls back to the TMailSettings default when a value is absent, empty or cannot be converted.
 * ParseSmtpPort checks a port text on its own and never touches the registry.
 */
#include "apps/support/support_settings.h"

#include <filesystem>
#include <system_error>

#include "classlib/data/variant.h"
#include "components/reg_files.h"

namespace kavrin::support {

namespace {

using classlib::Variant;
using components::regfiles::TRegFile;

std::string ReadText(TRegFile& registry, const char* name, const std::string& fallback) {
  // The fallback is passed to the component as its default and is also returned for an empty
  // result.
  const Variant value = registry.ReadValue(name, Variant(fallback));
  // A value of a type the component cannot read comes back empty rather than as the default.
  if (!value.HasValue()) return fallback;
  // A value whose conversion throws, such as a stored kind the accessor cannot turn into a string,
  // also yields the fallback.
  try {
    return value.AsString();
  } catch (const std::exception&) {
    return fallback;
  }
}

std::int32_t ReadInteger(TRegFile& registry, const char* name, std::int32_t fallback) {
  const Variant value = registry.ReadValue(name, Variant(fallback));
  if (!value.HasValue()) return fallback;
  try {
    return value.AsInteger();
  } catch (const std::exception&) {
    return fallback;
  }
}

}  // namespace

TMailSettings ReadMailSettings(TRegFile& registry) {
  // The struct's initializers give the defaults: MapiTransport, port "25", server "SMTP", and an
  // empty name and address.
  const TMailSettings defaults;
  TMailSettings s;
  s.MailTransport = ReadInteger(registry, MailTransportValue, defaults.MailTransport);
  s.SMTPPort = ReadText(registry, SMTPPortValue, defaults.SMTPPort);
  s.SMTPServer = ReadText(registry, SMTPServerValue, defaults.SMTPServer);
  s.SMTPName = ReadText(registry, SMTPNameValue, defaults.SMTPName);
  s.SMTPAddress = ReadText(registry, SMTPAddressValue, defaults.SMTPAddress);
  return s;
}

void WriteMailSettings(TRegFile& registry, const TMailSettings& s) {
  registry.WriteValue(MailTransportValue, Variant(s.MailTransport));
  // The port is stored as text exactly as given, so writing does not check it; only ParseSmtpPort
  // does.
  registry.WriteValue(SMTPPortValue, Variant(s.SMTPPort));
  registry.WriteValue(SMTPServerValue, Variant(s.SMTPServer));
  registry.WriteValue(SMTPNameValue, Variant(s.SMTPName));
  registry.WriteValue(SMTPAddressValue, Variant(s.SMTPAddress));
}

std::string ReadWorkingDirectory(TRegFile& registry) {
  std::error_code ec;
  // With the error_code overload a failure gives an empty path rather than an exception, so the
  // fallback is then "".
  std::string current = std::filesystem::current_path(ec).string();
  return ReadText(registry, WorkingDirectoryValue, current);
}

std::optional<std::uint16_t> ParseSmtpPort(const std::string& text) {
  // Only spaces are trimmed; a tab counts as a non-digit and rejects the text.
  std::size_t from = text.find_first_not_of(' ');
  std::size_t to = text.find_last_not_of(' ');
  // Empty or all-space text yields nothing; when from is found, to is found too.
  if (from == std::string::npos) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = from; i <= to; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking after each digit keeps the uint32 far from overflow: "65536" reaches 6553, then
    // 65536 > 65535, and yields nothing. Leading zeros pass, so "0025" gives 25.
    if (value > 65535) return std::nullopt;
  }
  // "0" and "000" are rejected, since the lowest port accepted is 1.
  if (value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace kavrin::support
