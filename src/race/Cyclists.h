// Cyclists: the peloton of one race. It creates the seventy riders on the start grid and advances the
// race by one simulation step per fixed tick.
//
// One step (updateCyclists), riders handled in ranking order, leader first:
//   shelter zones rebuilt from the positions at the start of the step; every rider's wind exposure
//   (the riders ahead with this step's shelter, those behind with the last step's); every rider's
//   player controls, drive force, slope, endurance, speed and energy (eight or four riders at a time:
//   each depends only on the rider's own state and exposure); the computer riders' decisions worked
//   out the same way where nothing but the rider's own state and the zones go into them
//   (PlanDecisions); then per rider a computer rider's decision, taken from that plan or, for a draw
//   or a break-out, worked out in its turn (when its collision time-out has run out), the move along
//   the road with blocking against the riders already moved, HUD and sounds for the player; finally
//   re-ranking by distance and arrivals.
//   Results are those of handling each rider whole in turn: no decision or move reads what the
//   passes before it wrote for the riders after it.
//
// The step allocates nothing once the race runs: the lists keep their storage, the HUD texts reuse
// their buffers. Only eng::Random is drawn from, and riders at equal distances rank by gID, so a seeded
// race is the same everywhere.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "race/Cyclist.h"

namespace eng {
class Text;
}

class GameRoot;
class roadWP;
struct WPc;
struct WPFrame;

class Cyclists : public eng::Component {
public:
    static constexpr int kGridRows = 10;
    static constexpr int kGridColumns = 7;

    FloorAreaList Col_Area;                           // areas of the riders already moved this step
    std::vector<std::shared_ptr<Cyclist>> C;          // racing, ranked: index 0 the leader
    std::vector<std::shared_ptr<Cyclist>> Arrived_C;  // finished computer riders, in arrival order
    bool C_ready = false;

    // Not part of the game: the headless runner lets the player's rider decide as a computer rider
    // does (same table, same time-out rule); the decision is written into GameRoot.P_S_Speed and
    // GameRoot.P_S_Turn, which the player-controls stage of the next step reads back. Without the
    // sliders the decision stays in the rider's record.
    bool playerAutopilot = false;

    // [SECTION] Set-up
    void initCyclists();
    void keepAddingCyclists();
    void DestructCyclists();

    // [SECTION] Simulation step
    void updateCyclists(float time_elapsed);
    // Rebuilds the wind zones from the riders' current positions.
    void UpdateWindExposure();
    // The zones of the last UpdateWindExposure, one per rider of C in the order C had then (none
    // before the first, or without a course). Written out only when asked for: the step itself
    // reads the flat rows.
    const std::vector<WindProtectionZone>& Zones() const;
    // Wind exposure of C[Cid] from the zones around it: 100 fully exposed .. 0 fully sheltered.
    float GetWindExposure(int Cid) const;
    // A computer rider's effort and steering target from its energy, rank and distance to the finish.
    // In a step most riders' decisions are ready in the step's plan (see PlanDecisions).
    void UpdateCyclistAction(int Cid) {
        if (planned_) [[likely]] {
            const float speed =
                kPlanReadySpeed[static_cast<std::size_t>(planCode_[static_cast<std::size_t>(Cid)])];
            if (speed >= 0.0f) [[likely]] {
                Cyclist& R = *riders_[static_cast<std::size_t>(Cid)];
                R.slider_speed = speed;
                R.slider_turn = planTurn_[static_cast<std::size_t>(Cid)];
                return;
            }
        }
        DecideInTurn(Cid);
    }
    void moveCyclistFwd(int cID, float dist_fwd, float time_elapsed);
    void sortCyclists();
    void checkForWinner();
    // Writes every model pose and pedalling speed steps left unwritten because nothing draws (see
    // Cyclist::modelPoseDue), bit for bit as a drawn step writes them. Whatever reads a rider model's
    // transform or animator while nothing draws calls this first; a drawn step and a move outside a
    // step call it themselves.
    void SyncModels();

    eng::GameObject* playerMarker() const { return PlayerMarker.get(); }

    // Whether the step's exposure pass may take eight riders at a time where the processor can
    // (the default); off, it takes four, as on a processor without the wider registers. Both give
    // the same bits: tests run both.
    static void AllowWideLanes(bool allowed);

    // C's riders as plain pointers, in C's order, for the per-rider scans (the step loop, the
    // shelter, the decisions, the moves): no shared-pointer hop per rider. The step rebuilds it at
    // its start and keeps it in order through the ranking and the arrivals; outside a step (direct
    // calls, after C was changed from outside) this rebuilds it from C first.
    Cyclist* const* Riders() const {
        if (!stepRoot_) SyncRiders();
        return riders_.data();
    }

    void Awake() override;

private:
    void AddCyclist(int line, int dec);
    void setCyclistOnPosition(int cID, float dist_fwd, float dec);
    eng::Transform* GetPlayerHeadTransform(eng::Transform* objT);
    void UpdatePlayerHud(const Cyclist& R, int Cid, float dE, float X);
    void PlayPlayerSounds(const Cyclist& R, float animSpeed);
    // R is C[Cid].
    void SteerBy(Cyclist& R, int Cid, float window, bool breaksOut);
    [[gnu::noinline]] void SeekShelter(Cyclist& R, int Cid, float window);
    [[gnu::noinline]] void SeekShelterOverZones(Cyclist& R, float window);
    void BreakOut(Cyclist& R, int Cid);
    static void KeepOffEdges(Cyclist& R);
    // Kept out of the move, whose registers it would crowd; the Wide forms are the same compiled for
    // the wider registers, for the wide move.
    [[gnu::noinline]] bool PointBlocked(const Cyclist& R, eng::Vec3 P, float dist_fwd);
    [[gnu::noinline]] bool PointBlockedWide(const Cyclist& R, eng::Vec3 P, float dist_fwd);
    template <bool kWide>
    bool PointBlockedBody(const Cyclist& R, eng::Vec3 P, float dist_fwd);
    // The rest of PointBlocked's scan of a flat area list, from the four areas below k whose lanes
    // near, made and stops it has looked at; and the whole scan of a list not flat.
    [[gnu::noinline]] bool ScanFlatAreas(eng::Vec3 P, float reach, std::size_t k, int near, int made, int stops);
    [[gnu::noinline]] bool ScanFlatAreasWide(eng::Vec3 P, float reach, std::size_t k, int near, int made,
                                             int stops);
    template <bool kWide>
    bool ScanFlatAreasBody(eng::Vec3 P, float reach, std::size_t k, int near, int made, int stops);
    [[gnu::noinline]] bool ScanAreas(eng::Vec3 P, float reach);
    // moveCyclistFwd on a rider, with the course (not empty) and its frames already at hand.
    void MoveRider(Cyclist& R, const std::vector<WPc>& W, const std::vector<WPFrame>& frames, float dist_fwd,
                   float time_elapsed);
    // MoveRider's body, compiled twice: for the baseline processor, and in MoveRiderWide with the
    // wider registers' encodings (operations of three operands, fewer copies) where the processor
    // has them and Cyclists::AllowWideLanes left them on (kWide). The same operations: the same bits.
    template <bool kWide>
    void MoveBody(Cyclist& R, const std::vector<WPc>& W, const std::vector<WPFrame>& frames, float dist_fwd,
                  float time_elapsed);
    void MoveRiderWide(Cyclist& R, const std::vector<WPc>& W, const std::vector<WPFrame>& frames,
                       float dist_fwd, float time_elapsed);
    // The step's decisions and moves (CyclistsMove.cpp): MovesWide, compiled for the wider registers,
    // takes the wide move inline; both return where the player is, -1 without one.
    template <bool kStarted, bool kDrawn, bool kWide>
    int MoveAll(Cyclist* const* riders, int n, const std::vector<WPc>& W, const std::vector<WPFrame>& frames,
                float* moved, float dt);
    int MovesNarrow(bool started, bool deferred, Cyclist* const* riders, int n, const std::vector<WPc>& W,
                    const std::vector<WPFrame>& frames, float* moved, float dt);
    int MovesWide(bool started, bool deferred, Cyclist* const* riders, int n, const std::vector<WPc>& W,
                  const std::vector<WPFrame>& frames, float* moved, float dt);
    // The pose a step left in R, into its model (CyclistsMove.cpp).
    static void WriteModelPose(Cyclist& R);
    // In a step with nothing drawn the moves keep the models' poses in the riders and the step leaves
    // the pedalling; posesOwed_: some rider's model may be behind.
    bool deferPoses_ = false;
    bool posesOwed_ = false;
    // GameRoot and the course, looked up once per step rather than once per rider; outside a step
    // (direct calls) they are looked up at each use.
    GameRoot* Root() const;
    roadWP* Road() const;
    const std::vector<WPc>* Course() const;

    eng::Ref<eng::GameObject> PlayerMarker;
    int addCi = 0;

    void SyncRiders() const;
    mutable std::vector<Cyclist*> riders_;  // see Riders()

    GameRoot* stepRoot_ = nullptr;
    roadWP* stepRoad_ = nullptr;
    const std::vector<WPFrame>* stepFrames_ = nullptr;

    // [SECTION] Wind zones (CyclistsWind.cpp, CyclistsAI.cpp)
    // WZ is in ranking order (always but in the first step of a race, which still has the grid's
    // creation order); the shelter scans then visit only the runs of zones within their windows.
    bool zonesRanked_ = false;
    // WZ's distances and centres as flat rows, zone i at kZonePad + i, with kZonePad lanes before and
    // after for the scans of four or eight lanes (distances +infinity before, -infinity after, so
    // that every scan stops there); zoneCount_ zones, one per rider of C when they were built (none
    // before).
    static constexpr size_t kZonePad = 8;
    std::vector<float> zoneDist_, zoneX_, zoneZ_;
    int zoneCount_ = 0;
    std::vector<int> closedAt_;  // the zones closed to computer riders, in order
    // Zones(): written from the rows on the first call after they were built.
    mutable std::vector<WindProtectionZone> WZ;
    mutable bool zoneListStale_ = false;
    void ClearZones();
    int closedZones_ = 0;  // zones computer riders may not steer to
    // Ranked with finite distances: the scans' windows are runs of indices around the rider's own;
    // seekFast_: the same with every zone open to the shelter search.
    bool zonesFast_ = false;
    bool seekFast_ = false;
    // The lateral shift of an off-road rider's zone, from the road's heading and the wind.
    struct OffRoadShift {
        bool valid = false;
        eng::Vec3 rfwd{0.0f}, wind{0.0f};
        float shift = 0.0f;
    } offRoad_;
    // The computer riders' decision, within a step or outside one (root looked up), and the
    // table's drawn entries (effort 10 or 9, bursts), kept off the common path.
    void Decide(int Cid, bool inStep);
    [[gnu::noinline]] void DecideOutsideStep(int Cid);
    [[gnu::noinline]] void DecideDrawn(Cyclist& R, int Cid, int entry);
    struct AIChoice {
        float effort;
        float window;  // of the shelter search, 0: none
        bool breaksOut;
    };
    AIChoice DrawnChoice(const Cyclist& R, int entry) const;

    // The step's decisions of every rider (CyclistsAI.cpp), once the efforts are done, several riders
    // at a time: the table's entry, and the shelter search with the steering it ends in. Until a
    // rider's turn in the loop nothing they are made from changes (the moves before it touch only
    // their own riders); the draws, whose order counts, and the break-outs, which read the riders
    // ahead as they have moved, are left for that turn.
    void PlanDecisions();
    [[gnu::noinline]] void DecideUnplanned(int Cid);
    [[gnu::noinline]] void FollowPlan(Cyclist& R, int Cid, int code);
    // Each rider's plan as a code of the table, and its steering where the plan is ready. By code,
    // the effort where the plan is ready, else -1: the rider's turn works the decision out (a draw, a
    // break-out, a search over zones not ranked).
    std::vector<int> planCode_;
    std::vector<float> planTurn_;
    static constexpr int kPlanCodes = 256;
    static const std::array<float, kPlanCodes> kPlanReadySpeed;
    [[gnu::noinline]] void DecideInTurn(int Cid);
    std::vector<float> planRank_;  // the rank term of each index for planRiders_ riders
    int planRiders_ = -1;
    bool planned_ = false;  // the plan is this step's (cleared at the step's end)
    void ReserveZoneRows(size_t riders);
    // The step's shelter for every rider in ranking order, before any effort: a rider's exposure
    // depends only on the positions at the start of the step and on the shelter of the riders ahead,
    // already this step's. Writes exposure_[i]; the efforts then write each rider's state_aspiration
    // (100 - exposure_[i]), which the records may hold already.
    void StepExposures();
    std::vector<float> shelter_;  // the step's shelter by rank, for the riders behind
    // The riders' flattened positions when the zones were built, beside the zones' rows (same
    // indices, kZonePad lanes after them), and the step's exposures.
    std::vector<float> riderX_, riderZ_, exposure_;
    // The slope and wind force of each rider's segment when the zones were built (same indices),
    // for the efforts: nothing between the two moves a rider.
    std::vector<float> segIncli_, segWind_;
    std::vector<float> energyDelta_;  // each rider's energy change this step, for the player's HUD
    // sortCyclists at the end of a step, with each rider's distance after its move in movedDist_
    // (before its move, how far the move takes it).
    void RankMoved();
    std::vector<float> movedDist_;
    // Riders at the same distance rank by gID, so the order is the same with every standard library.
    static bool RanksBefore(const Cyclist& a, const Cyclist& b) {
        if (a.geo_dist_from_start != b.geo_dist_from_start)
            return a.geo_dist_from_start > b.geo_dist_from_start;
        return a.gID < b.gID;
    }
    float ExposureFromZoneList(int Cid) const;
    // The exposure scan over the rows as written, each pass stopping at the first zone outside its
    // window.
    [[gnu::noinline]] float ExposureOverRows(int Cid) const;
    float OffRoadShelterShift(const WPc& w);

    // HUD labels fetched once per race, and the buffers the HUD texts are composed in.
    std::string inclineLabel_;
    std::string windLabel_;
    std::string hudLine_;
    // What the HUD texts show (speed, place, riders, slope, exposure), as keys of the shown value,
    // and the label each was written to (none yet: nothing shown).
    struct HudValue {
        const eng::Text* label = nullptr;
        uint64_t key = 0;
    };
    HudValue hudShown_[5];
    // The wind indicator's turn for the segment's wind and direction it was worked out from (by bit
    // pattern): the player stays on a segment for many steps.
    struct WindTurn {
        bool made = false;
        eng::Vec3 wind{0.0f}, fwd{0.0f};
        eng::Quat turn{1.0f, 0.0f, 0.0f, 0.0f};
    };
    WindTurn windTurn_;
};
