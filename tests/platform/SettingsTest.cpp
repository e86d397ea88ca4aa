// Settings: defaults (no server address: the game runs its own), the keys read from the file, values
// of the wrong kind ignored; the stand-in advertising package configured from them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/io/Application.h"
#include "platform/io/Log.h"
#include "platform/services/Ads.h"

using namespace eng;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ::testing::TempDir() + "settings_" + std::to_string(::getpid()) + ".json";
        Log::SetQuiet(true);
    }
    void TearDown() override {
        std::remove(path_.c_str());
        Settings::ResetToDefaults();
        Ads::Reset();
        Log::SetQuiet(false);
    }
    const Settings& Read(const std::string& json) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before Load opens it.
        std::ofstream(path_) << json;
        // Without the reset, keys absent from this text would keep values from the previous Read.
        Settings::ResetToDefaults();
        Settings::Load(path_);
        return Settings::Get();
    }
    std::string path_;
};

TEST_F(SettingsTest, DefaultsAndKeysOfTheFile) {
    const Settings& d = Read("{}");
    EXPECT_EQ(d.serverBaseUrl, "");
    EXPECT_EQ(d.adFill, "loads");
    EXPECT_DOUBLE_EQ(d.adLoadSeconds, 1.0);
    EXPECT_DOUBLE_EQ(d.adShowSeconds, 5.0);
    const Settings& s = Read(R"({"server_base_url": "https://g.example/kzrapi/v1/", "ad_fill": "no_network",
                                 "ad_load_seconds": 0, "ad_show_seconds": 2.5, "http_timeout_seconds": 4})");
    EXPECT_EQ(s.serverBaseUrl, "https://g.example/kzrapi/v1/");
    EXPECT_EQ(s.adFill, "no_network");
    EXPECT_DOUBLE_EQ(s.adLoadSeconds, 0.0);
    EXPECT_DOUBLE_EQ(s.adShowSeconds, 2.5);
    EXPECT_DOUBLE_EQ(s.httpTimeoutSeconds, 4.0);
    // Values that cannot be meant keep the defaults.
    const Settings& bad = Read(R"({"ad_fill": "sometimes", "ad_load_seconds": -1, "ad_show_seconds": 0,
                                   "http_timeout_seconds": "15"})");
    EXPECT_EQ(bad.adFill, "loads");
    EXPECT_DOUBLE_EQ(bad.adLoadSeconds, 1.0);
    // Zero is refused here, although a load time of zero was accepted above.
    EXPECT_DOUBLE_EQ(bad.adShowSeconds, 5.0);
    EXPECT_DOUBLE_EQ(bad.httpTimeoutSeconds, 15.0);
}

TEST_F(SettingsTest, TheAdvertStandInKeepsFailingToLoadApartFromNoNetwork) {
    const std::pair<std::string, InterstitialAd::Fill> cases[] = {
        {"loads", InterstitialAd::Fill::Loads},
        {"fails_to_load", InterstitialAd::Fill::FailsToLoad},
        {"no_network", InterstitialAd::Fill::NoNetwork},
    };
    for (const auto& [name, fill] : cases) {
        // Configure sets static fields that apply to adverts in general, so it runs before the
        // advert is created and loaded.
        Ads::Configure(Read(R"({"ad_fill": ")" + name + R"(", "ad_load_seconds": 0.25, "ad_show_seconds": 3})"));
        EXPECT_EQ(InterstitialAd::fill, fill) << name;
        EXPECT_FLOAT_EQ(InterstitialAd::loadSeconds, 0.25f);
        EXPECT_FLOAT_EQ(InterstitialAd::showSeconds, 3.0f);
        InterstitialAd ad("unit");
        int loaded = 0, failed = 0;
        ad.OnAdLoaded.push_back([&](InterstitialAd*) { ++loaded; });
        ad.OnAdFailedToLoad.push_back([&](InterstitialAd*, const AdFailedToLoadEventArgs&) { ++failed; });
        ad.LoadAd(AdRequest{});
        // 0.01 s is far short of the 0.25 s load time, so a refusal must not wait for it.
        ad.Tick(0.01f);  // the next frame: a refusal is back
        EXPECT_EQ(failed, fill == InterstitialAd::Fill::FailsToLoad ? 1 : 0) << name;
        // Well past the load time, a success has arrived exactly once, a refusal has not repeated,
        // and without a network neither callback has come.
        for (int i = 0; i < 100; ++i) ad.Tick(0.1f);  // ten seconds later
        EXPECT_EQ(loaded, fill == InterstitialAd::Fill::Loads ? 1 : 0) << name;
        EXPECT_EQ(failed, fill == InterstitialAd::Fill::FailsToLoad ? 1 : 0) << name;
    }
}

}  // namespace
