// Records that the server sends while the races panel is open show on it at once.
#include <gtest/gtest.h>

#include "flow/GameRoot.h"
#include "menu/Menu.h"
#include "menu/MenuRace.h"
#include "platform/core/Engine.h"
#include "platform/io/Json.h"
#include "server/KZRAPI.h"
#include "support/HeadlessGame.h"

namespace {

class RaceRecordsTest : public HeadlessGameTest {};

TEST_F(RaceRecordsTest, RecordsArrivingWhileTheRacesPanelIsOpenShowWithoutReopeningIt) {
    eng::SceneManager::LoadSceneImmediate("MenuScene");
    eng::Engine::Frame(1.0 / 60);
    Menu* menu = root_->GameMenu.get();
    ASSERT_NE(menu, nullptr);
    menu->ShowMenuRaces();
    auto* races = menu->MenuRace->GetComponent<MenuRace>();
    ASSERT_NE(races, nullptr);
    ASSERT_EQ(races->current_race, 0);
    EXPECT_EQ(races->T_wr->text, "--:--:--");

    root_->KzrApi->HandleReply(eng::Json::Parse(
        R"({"api":"v1","GetracesRecord":"ok","worldRecords":"1-50709:2-1","playerRecords":"1-1000000"})"));
    EXPECT_EQ(races->T_wr->text, "05:07:09");
    EXPECT_EQ(races->T_pr->text, "100:00:00");
    // The reply of a finished race carries its records too.
    root_->KzrApi->HandleReply(eng::Json::Parse(
        R"({"api":"v1","GetraceRecord":"ok","raceId":1,"worldRecord":40000,"playerRecord":40000})"));
    EXPECT_EQ(races->T_wr->text, "04:00:00");
}

}  // namespace
