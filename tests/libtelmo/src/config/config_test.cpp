/*
 * Checks how a config object takes its settings from JSON text. The table cases update a fresh
 * object, dump its fields into one string and compare that with the default string after a few
 * named replacements, so a field changed by mistake shows up too. The remaining tests cover deep
 * nesting, damaged input, a key registered twice and the shared instance.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every field as text, so one comparison shows which fields a case touched.
std::string Dump(const config::Config& c) {
  std::string s;
  // The labels and their order must match kDefaults, and Expected() relies on the single space
  // before every label but this first one.
  s += "hwc=" + std::to_string(c.cameraVideoEnableHwc.value());
  s += " vcodec=" + c.videoForceCodec.value();
  s += " acodec=" + c.audioForceCodec.value();
  s += " mic=" + c.audioMicInputFile.value();
  s += " spk=" + c.audioSpkInputFile.value();
  s += " apm=" + c.audioApmOutFile.value();
  s += " aec=" + std::to_string(c.audioForceAecMode.value());
  s += " acount=" + std::to_string(c.callAllocTimeoutCount.value());
  s += " asec=" + std::to_string(c.callAllocTimeoutSec.value());
  s += " accept=" + std::to_string(c.callAcceptTimeoutSec.value());
  s += " first=" + std::to_string(c.callFirstConnectTimeoutSec.value());
  s += " reconnect=" + std::to_string(c.callReconnectTimeoutSec.value());
  return s;
}

const std::string kDefaults =
    "hwc=0 vcodec= acodec= mic= spk= apm= aec=-1 acount=4 asec=5 accept=60 first=45 reconnect=30";

TEST(ConfigTest, DefaultsOfEveryKey) {
  config::Config c;
  EXPECT_EQ(Dump(c), kDefaults);
}

// The answer and the changes are separate expectations: an update may answer false because of one
// bad key and still apply the good ones.
struct Case {
  const char* name;
  const char* json;
  bool answer;
  const char* changed;  // kDefaults with these substitutions applied, "" = unchanged
};

// Each key must occur in kDefaults, and values must not contain spaces, as a space ends an item.
std::string Expected(const std::string& changes) {
  // changes: "key=value key=value", each replacing the same key in kDefaults.
  std::string out = kDefaults;
  size_t pos = 0;
  while (pos < changes.size()) {
    size_t end = changes.find(' ', pos);
    if (end == std::string::npos)
      end = changes.size();
    std::string item = changes.substr(pos, end - pos);
    // Keeps the "=" so that a key cannot match the beginning of a longer one.
    std::string key = item.substr(0, item.find('=') + 1);
    size_t at = out.find(key);
    // Only the first label has no space in front. For the others the space is part of the search,
    // so a key cannot match the tail of a longer one, and the + 1 steps past it.
    bool first = at == 0;
    if (!first)
      at = out.find(" " + key) + 1;
    // The old value runs to the next space, or to the end of the text for the last key. For
    // "accept=20" this replaces "accept=60" and leaves the neighbours alone.
    size_t stop = out.find(' ', at);
    out.replace(at, (stop == std::string::npos ? out.size() : stop) - at, item);
    // Skips the separator; after the last item this lies beyond the end and stops the loop.
    pos = end + 1;
  }
  return out;
}

class ConfigCases : public ::testing::TestWithParam<Case> {};

TEST_P(ConfigCases, Update) {
  const Case& tc = GetParam();
  config::Config c;
  EXPECT_EQ(c.UpdateFieldsFromJSON(tc.json), tc.answer);
  EXPECT_EQ(Dump(c), Expected(tc.changed));
}

// Refused values leave their field at its default. 4294967296 is 2^32, one more than a 32-bit
// unsigned can hold, so it is refused and not wrapped to 0, while 7.9 is accepted and cut to 7.
const Case kCases[] = {
    {"empty_text", "", true, ""},
    {"not_json", "{call.accept_timeout_sec: 20", false, ""},
    {"accept_timeout", R"({"call.accept_timeout_sec":20})", true, "accept=20"},
    {"unknown_key_still_applies_others", R"({"call.accept_timeout_sec":20,"x":1})", false, "accept=20"},
    {"bool_only_from_bool_number", R"({"android.camera.video.enable_hwc":1})", false, ""},
    {"bool_only_from_bool_text", R"({"android.camera.video.enable_hwc":"true"})", false, ""},
    {"bool_from_bool", R"({"android.camera.video.enable_hwc":true})", true, "hwc=1"},
    {"null_refused_for_text", R"({"audio.force_codec":null})", false, ""},
    {"text_from_number", R"({"audio.force_codec":7})", true, "acodec=7"},
    {"text_from_bool", R"({"video.force_codec":true})", true, "vcodec=true"},
    {"text_from_object_refused", R"({"video.force_codec":{"a":1}})", false, ""},
    {"int_negative", R"({"audio.force_aec_mode":0,"call.alloc_timeout_count":9})", true, "aec=0 acount=9"},
    {"int_from_text_refused", R"({"audio.force_aec_mode":"3"})", false, ""},
    {"unsigned_negative_refused", R"({"call.reconnect_timeout_sec":-5})", false, ""},
    {"unsigned_from_bool", R"({"call.first_connect_timeout_sec":true})", true, "first=1"},
    {"unsigned_too_large_refused", R"({"call.alloc_timeout_sec":4294967296})", false, ""},
    {"unsigned_from_real_truncates", R"({"call.alloc_timeout_sec":7.9})", true, "asec=7"},
    {"comments_allowed", "// start\n{\"audio.apm_out_file\":\"apm.dat\" /* x */}", true, "apm=apm.dat"},
    {"all_text_keys",
     R"({"audio.mic_input_file":"m.raw","audio.spk_input_file":"s.raw","video.force_codec":"H264"})", true,
     "vcodec=H264 mic=m.raw spk=s.raw"},
    {"mixed_good_and_bad", R"({"audio.force_aec_mode":[1],"call.accept_timeout_sec":11,"zzz":0})", false,
     "accept=11"},
    {"top_level_null_has_no_members", "null", true, ""},
    {"top_level_array_refused_whole", R"([{"call.accept_timeout_sec":20}])", false, ""},
    {"top_level_number_refused", "42", false, ""},
    {"top_level_text_refused", R"("call.accept_timeout_sec")", false, ""},
    {"top_level_bool_refused", "true", false, ""},
    {"empty_object", "{}", true, ""},
    {"duplicate_key_last_wins", R"({"call.accept_timeout_sec":1,"call.accept_timeout_sec":2})", true, "accept=2"},
};

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ConfigCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigTest, DeepNestingIsRefusedNotThrown) {
  config::Config c;
  // The brackets balance, so the text is well-formed JSON and the depth of 5000 arrays alone must
  // cause the refusal.
  std::string deep = "{\"call.accept_timeout_sec\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
  EXPECT_FALSE(c.UpdateFieldsFromJSON(deep));
  EXPECT_EQ(Dump(c), kDefaults);
}

TEST(ConfigTest, TruncatedAndCorruptedInputsNeverCrash) {
  const std::string good =
      R"({"call.accept_timeout_sec":20,"audio.force_codec":"opus","android.camera.video.enable_hwc":true})";
  // Runs from the empty text up to and including the whole one. The answers are not checked, since
  // the point is that each call returns.
  for (size_t n = 0; n <= good.size(); ++n) {
    config::Config c;
    c.UpdateFieldsFromJSON(good.substr(0, n));
  }
  for (size_t i = 0; i < good.size(); ++i) {
    // Puts a zero byte, a quote, brackets, a byte that is not valid UTF-8 and a digit at each
    // position in turn.
    for (char ch : {'\0', '"', '{', ']', '\xff', '9'}) {
      std::string bad = good;
      bad[i] = ch;
      config::Config c;
      c.UpdateFieldsFromJSON(bad);
    }
  }
}

TEST(ConfigTest, RegisteringAKeyAgainReplacesTheField) {
  config::Config c;
  // Takes over the key from the unsigned field in c. That field refuses negative numbers, so
  // accepting -3 shows that the new one was used, while the old one stays at 60.
  config::ConfigField<int> other("call.accept_timeout_sec", 0, c);
  EXPECT_TRUE(c.UpdateFieldsFromJSON(R"({"call.accept_timeout_sec":-3})"));
  EXPECT_EQ(other.value(), -3);
  EXPECT_EQ(c.callAcceptTimeoutSec.value(), 60u);
}

TEST(ConfigTest, CurrentIsOneProcessWideInstance) {
  ASSERT_NE(config::current(), nullptr);
  EXPECT_EQ(config::current(), config::current());
}

}  // namespace
