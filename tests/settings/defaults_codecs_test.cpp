// The codec helpers the built-in settings call: the Voxware sample formats and
// the PureVoice settings container.
#include "backends/quicktime/qclp.h"
#include "backends/quicktime/qt_acomp.h"
#include "platform/bytes.h"
#include "settings_fixture.h"

namespace {

class CodecDefaults : public SettingsTest {};

TEST_F(CodecDefaults, VoxwareFlavoursFixTheirSampleFormat) {
  const struct {
    const char* codec;
    uint8_t stereo;
    uint32_t rate_hz, bit_rate;
  } cases[] = {
      {"VOXa", 0, 8000, 2400},   {"VOXi", 0, 8000, 6000},   {"VOXm", 0, 8000, 6000},
      {"VOXj", 0, 11025, 9992},  {"VOXo", 0, 16000, 16000}, {"VOXp", 0, 22050, 24032},
      {"VOXs", 0, 44100, 48064}, {"VOXt", 1, 8000, 16000},  {"VOXu", 1, 11025, 19984},
      {"VOXw", 1, 22050, 48064}, {"VOXz", 1, 44100, 96128},
      // No row of its own: the common part only, the bit rate untouched.
      {"VOXb", 0, 11025, 12345},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codec);
    set_curr_deflt();
    g_curr_setting.set_audio_codec(bytes_get_u32be(c.codec));
    // Stereo and sample size start at the opposite of what is expected, so a helper that left them
    // alone would fail.
    g_curr_setting.set_audio_stereo(c.stereo ? 0 : 1);
    g_curr_setting.set_audio_sample_size(8);
    g_curr_setting.set_audio_bit_rate(12345);
    qt_acomp_voxware_defaults();
    EXPECT_EQ(g_curr_setting.audio_sample_size(), 16);
    EXPECT_EQ(g_curr_setting.audio_wave_format(), 117u);
    EXPECT_EQ(g_curr_setting.audio_stereo(), c.stereo);
    // The rate is 16.16 fixed point. 44100 << 16 is 2890137600, which fits an unsigned 32-bit
    // value but not a signed one.
    EXPECT_EQ(g_curr_setting.audio_rate(), c.rate_hz << 16);
    EXPECT_EQ(g_curr_setting.audio_bit_rate(), c.bit_rate);
  }
}

// Two prefixes count, VOX and VX0, whatever the fourth character is, a space included. Case
// matters, and the prefix must stand at the start.
TEST_F(CodecDefaults, VoxwareIsKnownByItsFirstThreeCharacters) {
  const struct {
    const char* type;
    bool voxware;
  } cases[] = {{"VOXa", true}, {"VOX ", true}, {"VX01", true}, {"VX0z", true},
               {"VX1a", false}, {"vOXa", false}, {"QDM2", false}, {"XVOX", false}};
  for (const auto& c : cases) EXPECT_EQ(qt_acomp_is_voxware(bytes_get_u32be(c.type)), c.voxware) << c.type;
}

// Rate 1 keeps its flavour and marks variable rate in the flag. The other rates, unknown ones such
// as 0 and 3 included, keep the flag at 0 and change the flavour from Fclp to Qclv instead.
TEST_F(CodecDefaults, PureVoiceContainerByRateAndVariableFlag) {
  const struct {
    int16_t rate, variable;
    const char* flavour;
    uint32_t flag;
  } cases[] = {
      {1, 0, "Hclp", 0},      {1, 1, "Hclp", 0x100}, {2, 0, "Fclp", 0},
      {2, 1, "Qclv", 0},      {0, 0, "Fclp", 0},     {3, 1, "Qclv", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.flavour) + " rate " + std::to_string(c.rate));
    setting_record s;
    setting_record_defaults(s);
    s.set_qclp_rate(c.rate);
    s.set_qclp_variable(c.variable);
    Handle h = NewHandle(5);  // an old container is replaced
    ASSERT_EQ(qclp_make_settings_atom(s, &h), noErr);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(GetHandleSize(h), kQclpContainerSize);
    const auto* b = reinterpret_cast<const uint8_t*>(*h);
    // Two atoms follow each other: 12 bytes of frma, then 20 bytes of Qclp, whose 8-byte header
    // encloses a 12-byte record of size, flavour and flag. Together they take 32 bytes, and the
    // sizes are big-endian.
    EXPECT_EQ(bytes_get_u32be(b), 12u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 4), 8), "frmaQclp");
    EXPECT_EQ(bytes_get_u32be(b + 12), 20u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 16), 4), "Qclp");
    EXPECT_EQ(bytes_get_u32be(b + 20), 12u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 24), 4), c.flavour);
    EXPECT_EQ(bytes_get_u32le(b + 28), c.flag);  // the flag is in the platform's order
    // The handle stays with the caller after the call, so it is released for each row.
    DisposeHandle(h);
  }
}

}  // namespace
