// PELMAR's settings in the registry: defaults when absent, the kinds written, the port texts taken.
#include "apps/support/support_settings.h"

#include <gtest/gtest.h>

#include <memory>

#include "classlib/data/variant.h"
#include "components/reg_files.h"
#include "tests/helpers/registry_folder.h"

namespace kavrin::support {
namespace {

using classlib::TVarType;
using classlib::Variant;
using components::regfiles::TRegFile;

// Each call gives a fresh component that points at the local machine root and the program's key.
// The tests keep it in a unique_ptr and work through a reference.
std::unique_ptr<TRegFile> Settings() {
  auto r = std::make_unique<TRegFile>();
  r->SetRootKey(components::regfiles::TRootKey::hkLocalMachine);
  r->SetKey(SupportRegistryKey);
  return r;
}

// Nothing is written under the key, so every value comes from ReadMailSettings' defaults:
// transport 0, port text "25", server "SMTP", and an empty name and address. The working directory
// still comes back non-empty.
TEST(SupportSettingsTest, AbsentValuesGiveTheDefaults) {
  kavrin::testing::RegistryFolder folder;
  auto registry = Settings();
  TRegFile& r = *registry;
  const TMailSettings s = ReadMailSettings(r);
  EXPECT_EQ(s.MailTransport, 0);
  EXPECT_EQ(s.SMTPPort, "25");
  EXPECT_EQ(s.SMTPServer, "SMTP");
  EXPECT_EQ(s.SMTPName, "");
  EXPECT_EQ(s.SMTPAddress, "");
  EXPECT_FALSE(ReadWorkingDirectory(r).empty());
}

TEST(SupportSettingsTest, TransportIsWrittenAsAnIntegerAndTheRestAsStrings) {
  kavrin::testing::RegistryFolder folder;
  auto registry = Settings();
  TRegFile& r = *registry;
  // The name holds a non-ASCII character, so the round trip also shows that string values keep it.
  const TMailSettings s{1, "2525", "mail.example", "Jürgen", "j@example.com"};
  WriteMailSettings(r, s);
  EXPECT_EQ(r.ReadValue(MailTransportValue, Variant()).VarType(), TVarType::varInteger);
  for (const char* name : {SMTPPortValue, SMTPServerValue, SMTPNameValue, SMTPAddressValue}) {
    EXPECT_EQ(r.ReadValue(name, Variant()).VarType(), TVarType::varString) << name;
  }
  EXPECT_EQ(ReadMailSettings(r), s);
  // "Working Directory" is only read.
  EXPECT_FALSE(r.ReadValue(WorkingDirectoryValue, Variant()).HasValue());
}

// The integer 2 reads back unchanged. A string that is no number gives 0, the same as an absent
// value.
TEST(SupportSettingsTest, AnyTransportButZeroIsKeptAsItIs) {
  kavrin::testing::RegistryFolder folder;
  auto registry = Settings();
  TRegFile& r = *registry;
  r.WriteValue(MailTransportValue, Variant(std::int32_t{2}));
  EXPECT_EQ(ReadMailSettings(r).MailTransport, 2);
  r.WriteValue(MailTransportValue, Variant("not a number"));
  EXPECT_EQ(ReadMailSettings(r).MailTransport, 0);
}

// ParseSmtpPort trims surrounding blanks (" 587 " gives 587) and accepts leading zeros ("0025"
// gives 25). It refuses signs, inner blanks, trailing letters, a hex prefix, 0, anything above
// 65535, and a twenty-digit text too large for any built-in integer.
TEST(SupportSettingsTest, APortIsAWholeNumberFromOneTo65535) {
  const struct {
    const char* text;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"25", 25},
      {" 587 ", 587},
      {"1", 1},
      {"65535", 65535},
      {"0", std::nullopt},
      {"65536", std::nullopt},
      {"70000", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"-25", std::nullopt},
      {"+25", std::nullopt},
      {"2 5", std::nullopt},
      {"25x", std::nullopt},
      {"0x19", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"0025", 25},
  };
  // The text is printed in quotes, so a failing empty case and a failing blank case can be told
  // apart.
  for (const auto& c : cases) EXPECT_EQ(ParseSmtpPort(c.text), c.port) << '"' << c.text << '"';
}

}  // namespace
}  // namespace kavrin::support
