// The simulation step: the effort-energy-speed model's numbers, decisions only after the start, the
// player's controls, HUD, marker and sounds, and the autopilot of the headless runner.
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "RaceFixture.h"

using namespace racetest;

namespace {

// One step of the simulation at 30 steps per second; tests that check a rate by hand use 1 s
// instead.
constexpr float kDt = 1.0f / 30.0f;

// Keeps the course longer than the race, 4.2 km against a finish at 3010 m, so that long runs do
// not reach its end. SetUp adds an empty peloton: a test either places single riders with
// AddRider, for exact numbers, or calls FillGrid when it needs the player's marker or a full
// field.
class StepTest : public RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        SetRace(10.0f, 3000.0f);
        BuildCourse(StraightRoad(2100, 2.0f));  // 4.2 km along +z
        SetWind(0.0f);
        AddPeloton();
    }
    void SetIncline(float pct) {
        for (WPc& w : road->Rwps) w.incli = pct;
    }
};

// A pro computer rider alone (fully exposed) at 40 km/h: one step of 1 s.
TEST_F(StepTest, SpeedAndEnduranceFromEffortSlopeAndWind) {
    struct Case {
        const char* what;
        float incli, wind, effort, energy, brake, bonusClimb;
        float acc, endurance;
    };
    // F = (5.1 x 78 - 0.7 x (40 / 3.6)^2) / 78 = 3.992; rolling 2.14 x 40 / 82 = 1.044.
    for (const Case& c : {
             // Effort 5 of 10 gives half the drive: 3.992 / 2 - 1.044 = 0.952. From there each
             // percent of slope takes 0.0608 and 0.8 of endurance, a wind of 10 changes the result
             // by 0.064, and a brake of 1 takes 2. A climb bonus of 10 lowers a climb by 0.5
             // points, so 0.4 % becomes -0.1 % and gives 0.952 + 0.006; on the -5 % road it
             // changes nothing.
             Case{"flat, no wind", 0.0f, 0.0f, 5.0f, 100.0f, 0.0f, 0.0f, 0.952f, 40.0f},
             Case{"head wind 10", 0.0f, 10.0f, 5.0f, 100.0f, 0.0f, 0.0f, 0.888f, 40.0f},
             Case{"tail wind 10", 0.0f, -10.0f, 5.0f, 100.0f, 0.0f, 0.0f, 1.016f, 40.0f},
             Case{"10 % climb", 10.0f, 0.0f, 5.0f, 100.0f, 0.0f, 0.0f, 0.344f, 32.0f},
             Case{"10 % descent", -10.0f, 0.0f, 5.0f, 100.0f, 0.0f, 0.0f, 1.560f, 48.0f},
             Case{"effort 10", 0.0f, 0.0f, 10.0f, 100.0f, 0.0f, 0.0f, 2.948f, 40.0f},
             Case{"exhausted: no drive", 0.0f, 0.0f, 5.0f, 0.0f, 0.0f, 0.0f, -1.044f, 40.0f},
             Case{"braking", 0.0f, 0.0f, 5.0f, 100.0f, 1.0f, 0.0f, -1.048f, 40.0f},
             Case{"climb bonus flattens a 0.4 % climb to -0.1 %", 0.4f, 0.0f, 5.0f, 100.0f, 0.0f, 10.0f,
                  0.9582f, 40.08f},
             Case{"but never a descent", -5.0f, 0.0f, 5.0f, 100.0f, 0.0f, 10.0f, 1.2562f, 44.0f},
         }) {
        // Removes the rider of the previous case, which would otherwise shelter this one and spoil
        // the aspiration of 0.
        peloton->C.clear();
        SetIncline(c.incli);
        SetWind(c.wind);
        Cyclist& r = AddRider(100.0f, 0.0f);
        r.state_speed = 40.0f;
        r.slider_speed = c.effort;
        // Energy is held as a fraction in fb_energy_mmt and as a percentage in state_energy_mmt; a
        // test that sets one has to set the other to match.
        r.fb_energy_mmt = c.energy / 100.0f;
        r.state_energy_mmt = c.energy;
        r.slider_brake = c.brake;
        r.stats_bonus_montagne = c.bonusClimb;
        peloton->updateCyclists(1.0f);
        EXPECT_NEAR(r.state_speed, 40.0f + c.acc, 2e-3f) << c.what;
        EXPECT_NEAR(r.state_endurance, c.endurance, 1e-3f) << c.what;
        EXPECT_FLOAT_EQ(r.state_aspiration, 0.0f) << c.what;
        EXPECT_FLOAT_EQ(r.slider_brake, 0.0f) << c.what;  // reset by the move
    }
}

// The peloton's efforts are worked out four riders at a time: each rider of a mixed peloton ends the
// step with the bits it has after the same step alone (one rider goes through the single-rider path).
TEST_F(StepTest, RidersInAPelotonStepAsEachAlone) {
    struct Rider {
        float incli, wind, effort, energy, speed, brake, climb, recovery;
    };
    // Seven riders make one full group of four and leave three over, and the rows mix clamped,
    // climbing, braking and resting riders, so a value taken from a neighbour in the group would
    // show up.
    const Rider riders[] = {
        {0.0f, 0.0f, 5.0f, 100.0f, 40.0f, 0.0f, 0.0f, 0.0f},    // full energy stays at 1
        {6.0f, 10.0f, 9.0f, 60.0f, 30.0f, 0.0f, 4.0f, 0.0f},    // climb with a bonus, head wind
        {-8.0f, -5.0f, 2.0f, 40.0f, 60.0f, 0.0f, 10.0f, 7.0f},  // descent: no bonus, recovering
        {0.0f, 0.0f, 5.0f, 0.0f, 40.0f, 0.0f, 0.0f, 0.0f},      // exhausted: no drive, energy stays 0
        {0.0f, 0.0f, 5.0f, 80.0f, 0.5f, 3.0f, 0.0f, 0.0f},      // braking below 0 km/h: stops at 0
        {0.3f, 0.0f, 10.0f, 0.02f, 20.0f, 0.0f, 10.0f, 0.0f},   // draining past 0
        {0.0f, 2.0f, 0.0f, 99.99f, 0.0f, 0.0f, 0.0f, 10.0f},    // recovering past 1, standing
    };
    constexpr int kCount = static_cast<int>(std::size(riders));
    SetWind(0.0f);
    auto make = [&](int k) -> Cyclist& {
        const Rider& c = riders[k];
        // 20 m apart: no shelter, no blocking.
        Cyclist& r = AddRider(500.0f - 20.0f * static_cast<float>(k), 0.0f);
        road->Rwps[r.geo_current_WP].incli = c.incli;
        road->Rwps[r.geo_current_WP].windStr = c.wind;
        r.slider_speed = c.effort;
        r.fb_energy_mmt = c.energy / 100.0f;
        r.state_energy_mmt = c.energy;
        r.state_speed = c.speed;
        r.slider_brake = c.brake;
        r.stats_bonus_montagne = c.climb;
        r.stats_recuperation = c.recovery;
        r.stats_vmax = 60.0f + static_cast<float>(k);
        return r;
    };
    // Four floats without padding, so that two results can be compared byte by byte.
    struct Out {
        float speed, endurance, energy, fb;
    };
    auto out = [](const Cyclist& r) {
        return Out{r.state_speed, r.state_endurance, r.state_energy_mmt, r.fb_energy_mmt};
    };
    Out alone[kCount];
    for (int k = 0; k < kCount; ++k) {
        peloton->C.clear();
        Cyclist& r = make(k);
        peloton->updateCyclists(1.0f);
        alone[k] = out(r);
    }
    peloton->C.clear();
    // The step sorts the list, so the riders are followed by pointer and not by their index in C.
    // The pointers hold because C stores shared pointers and is not cleared again.
    std::vector<Cyclist*> all;
    for (int k = 0; k < kCount; ++k) all.push_back(&make(k));
    peloton->updateCyclists(1.0f);
    for (int k = 0; k < kCount; ++k) {
        const Out o = out(*all[k]);
        // Compares bits and not values: a last-digit difference fails, and so does 0 against -0.
        EXPECT_EQ(std::memcmp(&o, &alone[k], sizeof o), 0)
            << "rider " << k << ": speed " << o.speed << " vs " << alone[k].speed << ", energy " << o.fb
            << " vs " << alone[k].fb;
    }
}

// The settled speed is where drive and rolling loss meet. At effort 5 and 56 km/h the drive is
// (5.1 - 0.7 x 15.56^2 / 78) / 2 = 1.46 and the loss 2.14 x 56 / 82 = 1.46; at effort 10 and 69
// km/h both are 1.80.
TEST_F(StepTest, SettleSpeeds) {
    for (float effort : {5.0f, 10.0f}) {
        peloton->C.clear();
        Cyclist& r = AddRider(20.0f, 0.0f);
        r.slider_speed = effort;
        r.stats_endurance = 100.0f;  // keeps the energy full for the whole run
        // 6000 steps are 200 s, enough to settle; at 69 km/h they cover about 3.8 km, still on the
        // course.
        for (int step = 0; step < 6000; ++step) peloton->updateCyclists(kDt);
        EXPECT_NEAR(r.state_speed, effort == 5.0f ? 56.0f : 69.0f, 0.3f) << "effort " << effort;
        EXPECT_FLOAT_EQ(r.fb_energy_mmt, 1.0f);
    }
}

TEST_F(StepTest, EnergyRates) {
    // Endurance 40 against effort 5: 0.01 of the capacity per second, empty after 3000 steps.
    Cyclist& r = AddRider(20.0f, 0.0f);
    // An endurance of 40 covers an effort of 4, so effort 5 overspends by 1 and loses 0.01 per
    // second: 30 steps take the fraction from 1 to 0.99.
    for (int step = 0; step < 30; ++step) peloton->updateCyclists(kDt);
    EXPECT_NEAR(r.fb_energy_mmt, 0.99f, 1e-4f);
    EXPECT_NEAR(r.state_energy_mmt, 99.0f, 1e-2f);
    for (int step = 30; step < 2990; ++step) peloton->updateCyclists(kDt);
    EXPECT_GT(r.fb_energy_mmt, 0.0f);
    // The last stretch runs from ten steps before the expected end to ten after it, which leaves
    // room for rounding; past the end the energy stays at 0 and does not go negative.
    for (int step = 2990; step < 3010; ++step) peloton->updateCyclists(kDt);
    EXPECT_FLOAT_EQ(r.fb_energy_mmt, 0.0f);
    EXPECT_FLOAT_EQ(r.state_energy_mmt, 0.0f);
}

TEST_F(StepTest, FullShelterRecovers) {
    // Two riders ahead whose zones are centred on K: exposure 0, aspiration 100, endurance doubled.
    for (WPc& w : road->Rwps) w.WindDir = Vec3(0.0f, 0.0f, -1.0f);
    for (float recovery : {0.0f, 6.0f}) {
        peloton->C.clear();
        Cyclist& a = AddRider(100.95f, 0.0f);
        Cyclist& b = AddRider(100.9f, 0.0f);
        Cyclist& k = AddRider(100.0f, 0.0f);
        // Overrides only the world positions, so both riders stand exactly 1 m in front while
        // their distances, and with them the ranking, stay as placed.
        a.geo_pos = b.geo_pos = k.geo_pos + Vec3(0.0f, 0.0f, 1.0f);
        k.fb_energy_mmt = 0.5f;
        k.stats_recuperation = recovery;
        peloton->updateCyclists(1.0f);
        // Endurance 80 covers an effort of 8. Effort 5 leaves 3 to spare, which gives back 0.03 in
        // 1 s, and a recovery of 6 raises that to 0.05.
        EXPECT_FLOAT_EQ(k.state_aspiration, 100.0f);
        EXPECT_FLOAT_EQ(k.state_endurance, 80.0f);
        EXPECT_NEAR(k.fb_energy_mmt, recovery == 0.0f ? 0.53f : 0.55f, 1e-5f) << "recovery " << recovery;
    }
}

TEST_F(StepTest, NoDecisionsBeforeTheStart) {
    FillGrid();
    // Two seconds of steps with the race not started; the riders move, but a computer rider must
    // keep the effort of 5 it was built with.
    for (int step = 0; step < 60; ++step) peloton->updateCyclists(kDt);
    for (const auto& r : peloton->C) {
        if (r->type_player) continue;
        EXPECT_FLOAT_EQ(r->slider_speed, 5.0f);
    }
    root->RaceStarted = true;
    peloton->updateCyclists(kDt);
    // Counts the efforts that left 5 after a single step, without fixing how many, since that
    // depends on the decisions taken.
    int changed = 0;
    for (const auto& r : peloton->C) changed += r->slider_speed != 5.0f;
    EXPECT_GT(changed, 0);
}

TEST_F(StepTest, PlayerControlsAndProfileMarker) {
    FillGrid();
    eng::GameObject* marker = eng::GameObject::Create("ProfileMarker");
    race->RaceProfileMarker = marker;
    root->P_S_Speed->SetValueWithoutNotify(7.5f);
    root->P_S_Turn->SetValueWithoutNotify(-0.4f);
    Cyclist& player = *peloton->C[0];

    peloton->updateCyclists(kDt);  // before the start: the sliders are not read
    EXPECT_FLOAT_EQ(player.slider_speed, 5.0f);
    EXPECT_FLOAT_EQ(marker->transform()->localPosition.x, 0.0f);

    root->RaceStarted = true;
    // Read before the step because the marker shows the distance from the start of the step, not
    // the one after the move. With about 1.05 m covered, p is 0.00035 and x about 0.08 + 1.1 =
    // 1.18.
    const float before = player.geo_dist_from_start;
    peloton->updateCyclists(kDt);
    EXPECT_FLOAT_EQ(player.slider_speed, 7.5f);
    EXPECT_FLOAT_EQ(player.slider_turn, -0.4f);
    const float p = (before - 10.0f) / 3000.0f;
    const Vec3 at = marker->transform()->localPosition;
    EXPECT_NEAR(at.x, p * 238.9f + 1.1f, 1e-4f);
    EXPECT_FLOAT_EQ(at.y, 10.0f);
    EXPECT_FLOAT_EQ(at.z, -0.7f);
}

TEST_F(StepTest, HudTexts) {
    SetIncline(0.4f);
    Cyclist& player = AddRider(100.0f, 0.0f, true);
    AddRider(50.0f, 0.0f);
    // An arrived rider counts in both the place and the total: the player leads the two on the
    // road, so its place is 1 + 1 = 2 and the total is 1 + 2 = 3.
    peloton->Arrived_C.push_back(std::make_shared<Cyclist>());
    peloton->sortCyclists();
    player.state_speed = 40.0f;
    peloton->updateCyclists(kDt);
    char speed[16];
    // The expected text is built after the step, as the display shows the speed the rider ends
    // with and not the 40 set above.
    std::snprintf(speed, sizeof speed, "%.1f", player.state_speed);
    EXPECT_EQ(root->T_Speed->text, speed);
    EXPECT_EQ(root->T_Pos->text, "2");  // one arrived rider ahead
    EXPECT_EQ(root->T_PosTotal->text, "/3");
    EXPECT_EQ(root->T_Debug->text, "road incli: 0.40% wind expo: 100.00%");

    // "." whatever the locale, two decimals, rounded.
    SetIncline(-12.345f);
    peloton->updateCyclists(kDt);
    EXPECT_EQ(root->T_Debug->text, "road incli: -12.35% wind expo: 100.00%");
}

// The colour changes at 75, 50 and 25, and each limit belongs to the upper band: 75 is still green
// while 74.99 is not. Every limit is therefore tested from both sides.
TEST_F(StepTest, EnergyBarAndEffortHandle) {
    struct Case {
        float energy;
        eng::Color colour;
    };
    // Effort 4 against endurance 40 neither spends nor recovers, so the energy stays put.
    for (const Case& c :
         {Case{100.0f, {0, 1, 0, 0.5f}}, Case{75.0f, {0, 1, 0, 0.5f}}, Case{74.99f, {0.5f, 1, 0, 0.5f}},
          Case{50.0f, {0.5f, 1, 0, 0.5f}}, Case{49.99f, {1, 0.5f, 0, 0.5f}}, Case{25.0f, {1, 0.5f, 0, 0.5f}},
          Case{24.99f, {1, 0, 0, 0.5f}}, Case{0.0f, {1, 0, 0, 0.5f}}}) {
        peloton->C.clear();
        Cyclist& player = AddRider(100.0f, 0.0f, true);
        player.slider_speed = 4.0f;
        player.fb_energy_mmt = c.energy / 100.0f;
        player.state_energy_mmt = c.energy;
        peloton->updateCyclists(kDt);
        EXPECT_EQ(root->UI_Energy_ProgressBar->color, c.colour) << "energy " << c.energy;
        EXPECT_NEAR(root->UI_Energy_ProgressBar->fillAmount, c.energy / 100.0f, 1e-5f);
        EXPECT_TRUE(root->P_S_SpeedHandle_normal->activeSelf());
        EXPECT_FALSE(root->P_S_SpeedHandle_Red->activeSelf());
    }
    // The rider is the one from the last case, with no energy left. Effort 5 needs an endurance of
    // 50 and the rider has 40, so the red handle comes from that comparison even when there is
    // nothing more to lose.
    peloton->C[0]->slider_speed = 5.0f;  // now losing energy
    peloton->updateCyclists(kDt);
    EXPECT_FALSE(root->P_S_SpeedHandle_normal->activeSelf());
    EXPECT_TRUE(root->P_S_SpeedHandle_Red->activeSelf());
}

TEST_F(StepTest, WindIndicatorTurnsWithTheWindAgainstTheRoad) {
    // Changes only the direction; the strength stays at the 0 from SetUp, so the indicator turns
    // even in still air.
    for (WPc& w : road->Rwps) w.WindDir = Vec3(1.0f, 0.0f, 0.0f);  // blowing to the right of the road
    AddRider(100.0f, 0.0f, true);
    peloton->updateCyclists(kDt);
    // From the wind to the road is 90 degrees to the left: z = 157.5 + 90.
    const eng::Quat expected = eng::Quaternion::Euler(0.0f, 180.0f, 247.5f);
    EXPECT_LT(eng::Quaternion::Angle(root->UI_Wind_ProgressBar->transform()->rotation(), expected), 0.01f);
}

TEST_F(StepTest, PlayerMarkerShowsWhenARiderIsClose) {
    struct Case {
        float aheadOfPlayer;  // of the other rider; negative: behind
        bool shown;
    };
    // The grid's player (it has the marker) and one computer rider.
    FillGrid();
    const std::shared_ptr<Cyclist> player = peloton->C[0], other = peloton->C[1];
    // The riders are 2 m apart sideways, so at 0.9 m ahead the straight distance is about 2.19 m
    // and the marker still shows: what counts is the gap along the course, in either direction.
    for (const Case& c : {Case{0.9f, true}, Case{1.5f, false}, Case{-0.9f, true}, Case{-1.5f, false}}) {
        // Cuts the list down to these two in every case; the shared pointers taken above keep both
        // alive. The sort below is needed because the other rider may now be ahead.
        peloton->C = {player, other};
        Place(*player, 100.0f, -1.0f);
        Place(*other, 100.0f + c.aheadOfPlayer, 1.0f);
        player->state_speed = other->state_speed = 30.0f;
        peloton->sortCyclists();
        peloton->updateCyclists(kDt);
        ASSERT_NE(peloton->playerMarker(), nullptr);
        EXPECT_EQ(peloton->playerMarker()->activeSelf(), c.shown) << "other at " << c.aheadOfPlayer;
    }
}

TEST_F(StepTest, PedallingAndSounds) {
    struct Case {
        float energy, effort;
        float anim;
        bool breathing;
        float volume;
        bool pedalling;
    };
    // The table fits a pedalling animation of 0.5 + 0.1 x effort, so effort 8 gives 1.3, falling
    // to 0.3 at 5 % energy or less. Breathing starts below 50 % with a volume of (50 - energy) /
    // 50: 49 gives 0.02 and 10 gives 0.8. Effort 3 still turns the pedals but sounds like
    // freewheeling, and so does any effort at 5 % or less.
    for (const Case& c :
         {Case{100.0f, 5.0f, 1.0f, false, 0.0f, true}, Case{50.0f, 5.0f, 1.0f, false, 0.0f, true},
          Case{49.0f, 5.0f, 1.0f, true, 0.02f, true}, Case{10.0f, 5.0f, 1.0f, true, 0.8f, true},
          Case{10.0f, 3.0f, 0.8f, true, 0.8f, false}, Case{5.01f, 8.0f, 1.3f, true, 0.8998f, true},
          Case{5.0f, 8.0f, 0.3f, true, 0.9f, false}, Case{0.0f, 8.0f, 0.3f, true, 1.0f, false}}) {
        peloton->C.clear();
        Cyclist& player = AddRider(100.0f, 0.0f, true);
        player.slider_speed = c.effort;
        player.stats_endurance = 10.0f * c.effort;  // energy stays where it is
        player.fb_energy_mmt = c.energy / 100.0f;
        player.state_energy_mmt = c.energy;
        peloton->updateCyclists(kDt);
        SCOPED_TRACE("energy " + std::to_string(c.energy) + " effort " + std::to_string(c.effort));
        EXPECT_NEAR(player.anim->speed, c.anim, 1e-5f);
        EXPECT_EQ(audio->Breathing->isPlaying(), c.breathing);
        // The volume is compared only while breathing plays; in the silent rows the column has no
        // meaning.
        if (c.breathing) {
            EXPECT_NEAR(audio->Breathing->volume, c.volume, 1e-4f);
        }
        EXPECT_EQ(audio->Pedaling->isPlaying(), c.pedalling);
        EXPECT_EQ(audio->Freewheel->isPlaying(), !c.pedalling);
    }
}

TEST_F(StepTest, NothingDrawnSkipsTheHudAndSoundsButNotTheRace) {
    // The grid's player (it has the marker), breathing and pedalling, a rider close ahead.
    FillGrid();
    const std::shared_ptr<Cyclist> player = peloton->C[0], other = peloton->C[1];
    struct Run {
        float nextDraw;
        bool markerShown, breathing, pedalling;
        std::string speedText;
    };
    // Puts both riders, the sounds and the speed text back to the same state before either run.
    // The stopped sources and the "-" serve as traces: if they are unchanged afterwards, the step
    // did not touch them.
    auto step = [&](bool drawn) {
        eng::Display::SetDrawn(drawn);
        for (eng::AudioSource* s : {audio->Breathing.get(), audio->Pedaling.get()}) s->Stop();
        root->T_Speed->text = "-";
        peloton->C = {player, other};
        Place(*player, 100.0f, -1.0f);
        Place(*other, 100.5f, 1.0f);
        player->slider_speed = 8.0f;
        player->fb_energy_mmt = 0.4f;
        player->state_energy_mmt = 40.0f;
        player->state_speed = other->state_speed = 30.0f;
        peloton->sortCyclists();
        // Seeds the generator alike for both runs, so the value drawn right after the step tells
        // whether the step used as many random numbers with the drawing off. A difference would
        // make a headless race take another course than a drawn one.
        eng::Random::InitState(11);
        peloton->updateCyclists(kDt);
        const Run r{eng::Random::value(), peloton->playerMarker()->activeSelf(),
                    audio->Breathing->isPlaying(), audio->Pedaling->isPlaying(), root->T_Speed->text};
        // Turned on again here, or the tests that run later would find the display off.
        eng::Display::SetDrawn(true);
        return r;
    };
    const Run headless = step(false), drawn = step(true);
    EXPECT_EQ(headless.nextDraw, drawn.nextDraw);  // the gear change is drawn all the same
    EXPECT_TRUE(headless.markerShown);
    EXPECT_TRUE(drawn.markerShown);
    EXPECT_FALSE(headless.breathing || headless.pedalling);
    EXPECT_TRUE(drawn.breathing && drawn.pedalling);
    EXPECT_EQ(headless.speedText, "-");
    EXPECT_NE(drawn.speedText, "-");
}

TEST_F(StepTest, AudioScriptLeavesPlayingSourcesAlone) {
    eng::Engine::Frame(0.0);  // its start-up
    EXPECT_EQ(root->Audio.get(), audio);
    EXPECT_TRUE(audio->Nature->isPlaying());
    audio->PlayPedaling();
    // The position acts as a witness: a second PlayPedaling that restarted the source would lose
    // it. The step asks for the sound every time, so a restart would cut it to its first instant.
    audio->Pedaling->position = 1234.0;
    audio->PlayPedaling();
    EXPECT_EQ(audio->Pedaling->position, 1234.0);
    audio->PlayFreewheel();
    EXPECT_FALSE(audio->Pedaling->isPlaying());
    EXPECT_TRUE(audio->Freewheel->isPlaying());
    audio->PlayBreathing();
    audio->SetBreathingVolume(0.3f);
    EXPECT_FLOAT_EQ(audio->Breathing->volume, 0.3f);
    audio->StopBreathing();
    EXPECT_FALSE(audio->Breathing->isPlaying());
    // Without sources nothing breaks.
    AudioScript bare;
    bare.PlayNature();
    bare.PlayPedaling();
    bare.SetBreathingVolume(1.0f);
}

// The step tests the time-out before lowering it. The three steps begin with 0.09, 0.057 and
// 0.023, all above 0, and end at -0.01 with the flag still set; the fourth begins below 0 and
// clears it.
TEST_F(StepTest, CollisionTimeOutRunsDownEveryStep) {
    Cyclist& r = AddRider(100.0f, 0.0f);
    r.collision_time_out = 0.09f;
    r.state_collided = true;
    for (int step = 0; step < 3; ++step) peloton->updateCyclists(kDt);
    EXPECT_NEAR(r.collision_time_out, -0.01f, 1e-6f);
    EXPECT_TRUE(r.state_collided);  // cleared at the first step the time-out has run out
    peloton->updateCyclists(kDt);
    EXPECT_FALSE(r.state_collided);
    EXPECT_LT(r.collision_time_out, 0.0f);
}

TEST_F(StepTest, AutopilotDecidesForThePlayerThroughTheSliders) {
    FillGrid();
    root->RaceStarted = true;
    peloton->playerAutopilot = true;
    Cyclist& player = *peloton->C[0];
    // At the 0.01 per second seen in EnergyRates, one step of 1/30 s uses about 0.00033, more than
    // the 0.0003 left here.
    player.fb_energy_mmt = 0.0003f;  // empty within the step: soft-pedal
    player.state_energy_mmt = 0.03f;
    peloton->updateCyclists(kDt);
    EXPECT_FLOAT_EQ(player.slider_speed, 0.5f);
    // The autopilot's decision has to reach both the rider and the on-screen sliders. If only the
    // rider changed, the next reading of the sliders would bring back the old effort.
    EXPECT_FLOAT_EQ(root->P_S_Speed->value(), 0.5f);
    EXPECT_FLOAT_EQ(root->P_S_Turn->value(), player.slider_turn);

    // Without the autopilot the sliders are the player's again.
    peloton->playerAutopilot = false;
    root->P_S_Speed->SetValueWithoutNotify(9.0f);
    peloton->updateCyclists(kDt);
    EXPECT_FLOAT_EQ(player.slider_speed, 9.0f);
}

}  // namespace
