// PELMAR's settings in the registry: the working directory its data directory lies below, and the mail
// transport with the SMTP server and sender.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kavrin::components::regfiles {
class TRegFile;
}

namespace kavrin::support {

inline constexpr const char* SupportRegistryKey =
    "SOFTWARE\\Trevane Software\\KAVRIN Database System\\Customer Support System";
inline constexpr const char* WorkingDirectoryValue = "Working Directory";
inline constexpr const char* MailTransportValue = "MailTransport";
inline constexpr const char* SMTPPortValue = "SMTPPort";
inline constexpr const char* SMTPServerValue = "SMTPServer";
inline constexpr const char* SMTPNameValue = "SMTPName";
inline constexpr const char* SMTPAddressValue = "SMTPAddress";

inline constexpr const char* BadSmtpPortMessage = "The SMTP port setting must be a number from 1 to 65535.";

// "MailTransport": 0 Simple MAPI, any other value SMTP.
inline constexpr std::int32_t MapiTransport = 0;
inline constexpr std::int32_t SmtpTransport = 1;

struct TMailSettings {
  std::int32_t MailTransport = MapiTransport;
  std::string SMTPPort = "25";
  std::string SMTPServer = "SMTP";
  std::string SMTPName;
  std::string SMTPAddress;
  bool operator==(const TMailSettings&) const = default;
};

// Each value, or its default when absent or unreadable as its kind.
TMailSettings ReadMailSettings(components::regfiles::TRegFile& registry);
// "MailTransport" as an integer, the other four as strings.
void WriteMailSettings(components::regfiles::TRegFile& registry, const TMailSettings& settings);
// "Working Directory", read only: the current directory when absent.
std::string ReadWorkingDirectory(components::regfiles::TRegFile& registry);

// The port of a port text: a whole number from 1 to 65535 (blanks around it allowed), else nothing.
std::optional<std::uint16_t> ParseSmtpPort(const std::string& text);

}  // namespace kavrin::support
