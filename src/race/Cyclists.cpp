// The peloton's set-up: seventy riders created one grid row per tick behind the start, the player's
// rider from the profile, the others from the race difficulty, each with its team model.
#include "race/Cyclists.h"

#include <string>

#include "flow/GameRoot.h"
#include "platform/core/Engine.h"
#include "platform/io/Log.h"
#include "platform/core/Random.h"
#include "platform/ui/UI.h"
#include "progression/Profile.h"
#include "road/roadWP.h"
#include "text/TextLN.h"
#include "text/TextLanguage.h"

using eng::Vec3;

namespace {

// 10 rows of 7 make 70 riders; the per-step lists reserved in initCyclists are sized by this.
constexpr int kRiders = Cyclists::kGridRows * Cyclists::kGridColumns;
constexpr float kGridStartHeightM = 0.5f;  // the model's lift on the grid; 0.07 m once racing

// A profile skill outside its range would break the model (a top speed of 0 divides by zero in the
// step), so the player's rider takes the nearest value of the range.
float SkillInRange(const char* skill, int value, int lo, int hi) {
    // Both ends of the range are accepted as they are. A top speed of 90 in the range 65..82 logs
    // a warning and becomes 82.
    if (value < lo || value > hi) {
        const int used = value < lo ? lo : hi;
        eng::Log::Warning(std::string("Profile ") + skill + " " + std::to_string(value) + " is outside " +
                          std::to_string(lo) + ".." + std::to_string(hi) + "; the rider uses " +
                          std::to_string(used) + ".");
        value = used;
    }
    return static_cast<float>(value);
}

// Five equal bands of a value from 0 to 100. A value on a boundary belongs to the next band, so 20
// gives Team2; anything below 20, negatives included, gives Team1.
const char* BikeTemplateFor(float r) {
    if (r < 20.0f) return "Baked/LP_Bike_Team1";
    if (r < 40.0f) return "Baked/LP_Bike_Team2";
    if (r < 60.0f) return "Baked/LP_Bike_Team3";
    if (r < 80.0f) return "Baked/LP_Bike_Team4";
    return "Baked/LP_Bike_Team5";
}

}  // namespace

// [SECTION] Grid
void Cyclists::Awake() {
    // The HUD's labels for this race; the language does not change during a race.
    GameRoot* root = GameRoot::Instance();
    // Without a GameRoot or its text table both labels stay empty, and the reserve below still
    // makes room for the numbers.
    if (root && root->TL) {
        inclineLabel_ = root->TL->getTextFor(TextLN_Index::INCLI);
        windLabel_ = root->TL->getTextFor(TextLN_Index::WIND_EXP);
    }
    // The step rewrites the HUD texts in place; room for their longest forms now keeps it from
    // reallocating them later.
    hudLine_.reserve(inclineLabel_.size() + windLabel_.size() + 64);
    if (root) {
        for (eng::Text* label : {root->T_Speed.get(), root->T_Pos.get(), root->T_PosTotal.get()})
            if (label) label->text.reserve(32);
        // Sized from hudLine_, so that a full composed line fits in this label without
        // reallocating.
        if (root->T_Debug) root->T_Debug->text.reserve(hudLine_.capacity());
    }
}

// Resets the race state and places the first grid row; the other rows come from later calls of
// keepAddingCyclists. Clearing the lists does not destroy models that riders still hold:
// DestructCyclists does that.
void Cyclists::initCyclists() {
    C_ready = false;
    C.clear();
    Arrived_C.clear();
    ClearZones();
    Col_Area.clear();
    // Forgets which value each label last showed, so nothing from an earlier race counts as
    // already displayed.
    for (HudValue& v : hudShown_) v = HudValue{};
    // Every per-step list fits the whole peloton, so the step never grows one.
    C.reserve(kRiders);
    riders_.reserve(kRiders);
    Arrived_C.reserve(kRiders);
    ReserveZoneRows(kRiders);
    Col_Area.reserve(kRiders);
    addCi = 0;

    // Only logged: set-up goes on, and the riders get distances but no place on a road.
    if (!Course() || Course()->empty())
        eng::Log::Error("The peloton is set up on a course without waypoints.");

    keepAddingCyclists();
}

// Adds one row per call. After the call made by initCyclists, nine more finish the ten rows and a
// tenth, which adds nobody, sets C_ready.
void Cyclists::keepAddingCyclists() {
    if (addCi < kGridRows) {
        for (int dec = 0; dec < kGridColumns; ++dec) AddCyclist(addCi + 1, dec);
        addCi += 1;
    } else {
        C_ready = true;
    }
}

// Line counts from 1 and is also the metres added to the start position; dec is the column, 0 to
// 6. The list must have been emptied before the first call, because its size decides both the
// rider's gID and who is the player.
void Cyclists::AddCyclist(int line, int dec) {
    GameRoot* root = Root();
    auto R = std::make_shared<Cyclist>();
    R->gID = static_cast<int>(C.size());
    R->type_cpu = true;
    R->type_player = false;

    Profile* profile = root ? root->PlayerProfile.get() : nullptr;
    // The first rider created is the player's, with gID 0.
    if (C.empty()) {
        R->type_cpu = false;
        R->type_player = true;
        // Without a profile the rider has a new profile's skills.
        R->stats_endurance = SkillInRange("skill_endurance", profile ? profile->skill_endurance : 35, 35, 40);
        R->stats_vmax = SkillInRange("skill_maxspeed", profile ? profile->skill_maxspeed : 65, 65, 82);
        R->stats_bonus_montagne = SkillInRange("skill_climb", profile ? profile->skill_climb : 0, 0, 10);
        R->stats_bonus_sprint = SkillInRange("skill_sprint", profile ? profile->skill_sprint : 0, 0, 10);
        R->stats_recuperation = SkillInRange("skill_recov", profile ? profile->skill_recov : 0, 0, 10);
    } else {
        // Without a GameRoot the difficulty counts as 0; any value other than 0 or 1 takes the
        // strongest figures.
        switch (root ? root->RaceDifficulty : 0) {
            case 0:
                R->stats_endurance = 34.0f;
                R->stats_vmax = 64.0f;
                break;
            case 1:
                R->stats_endurance = 38.0f;
                R->stats_vmax = 75.0f;
                break;
            default:
                R->stats_endurance = 40.0f;
                R->stats_vmax = 82.0f;
                break;
        }
    }

    const float startPos = root ? root->RaceStartPos : 0.0f;
    R->geo_dist_from_start = startPos;
    R->geo_action = 0;
    R->geo_current_WP = 0;
    R->geo_dist_in_WP = startPos;
    // A provisional pose at the first waypoint; setCyclistOnPosition below works out the real one
    // from the distance.
    if (const std::vector<WPc>* W = Course(); W && !W->empty()) {
        R->geo_pos = (*W)[0].wp;
        R->geo_fwd = (*W)[0].rfwd;
    }
    R->slider_speed = 5.0f;
    R->slider_turn = 0.0f;

    // Colour n becomes 20n - 1, which lies in the nth band of BikeTemplateFor: colour 2 gives 39,
    // so Team2. Only the other riders draw a random number here.
    const float r = R->type_player ? static_cast<float>((profile ? profile->rider_color : 1) * 20 - 1)
                                   : eng::Random::Range(0.0f, 100.0f);
    const char* bike = BikeTemplateFor(r);
    eng::GameObject* model = eng::Instantiate(eng::Resources::Load(bike));
    if (!model) model = eng::GameObject::Create(bike);  // a bare stand-in keeps the race running
    R->Model = model;
    R->BM = model->GetComponentInChildren<BikeModel>(true);
    R->anim = model->GetComponentInChildren<eng::Animator>();
    // Drawn even when the model has no animator, so a seeded race uses the same run of random
    // numbers either way.
    const float pedalling = eng::Random::Range(0.4f, 0.6f);
    if (R->anim) R->anim->speed = pedalling;

    if (R->type_player) {
        eng::GameObject* marker = eng::Instantiate(eng::Resources::Load("PlayerMarkerArrow"));
        PlayerMarker = marker;
        if (marker) {
            eng::Transform* t = marker->transform();
            if (eng::Transform* head = GetPlayerHeadTransform(model->transform())) t->SetParent(head, false);
            t->localPosition = Vec3(-0.00086f, 0.002f, -0.00014f);
            t->localScale = Vec3(0.002f, 0.0025f, 0.01f);
            t->localRotation = eng::Quaternion::Euler(42.651f, -90.424f, 0.0f);
        }
    }

    // The rider must be in the list first, as the placement finds it by index. Columns are 0.5 m
    // apart and odd rows sit 0.25 m further right: row 1 spans -1.5 to 1.5 m, row 2 -1.75 to 1.25
    // m.
    C.push_back(R);
    setCyclistOnPosition(static_cast<int>(C.size()) - 1, static_cast<float>(line),
                         0.5f * static_cast<float>(dec) - 1.75f + static_cast<float>(line % 2) * 0.25f);
}

// Moves the rider dist_fwd metres along the course and dec metres to the right of its line. The
// distances are added before the course check, so they count even without a course, while the pose
// then stays as it was.
void Cyclists::setCyclistOnPosition(int cID, float dist_fwd, float dec) {
    Cyclist& R = *C[cID];
    R.geo_dist_in_WP += dist_fwd;
    R.geo_dist_from_start += dist_fwd;
    const std::vector<WPc>* course = Course();
    if (!course || course->empty()) return;
    const std::vector<WPc>& W = *course;
    // Carries the surplus over segment by segment: 12 m into a 10 m segment becomes 2 m into the
    // next. A distance equal to the length stays in the segment.
    while (W[R.geo_current_WP].lgth < R.geo_dist_in_WP) {
        if (R.geo_current_WP + 1 < static_cast<int>(W.size())) {
            R.geo_current_WP += 1;
            R.geo_dist_in_WP -= W[R.geo_current_WP - 1].lgth;
        } else {
            // Past the last segment the rider goes back to the very start of the course, and the
            // surplus is dropped.
            R.geo_current_WP = 0;
            R.geo_dist_in_WP = 0.0f;
            R.geo_dist_from_start = 0.0f;
        }
    }
    R.geo_cDec = dec;
    const WPc& w = W[R.geo_current_WP];
    R.geo_pos = w.wp + w.rfwd * R.geo_dist_in_WP + w.rRight * dec;
    R.geo_fwd = w.rfwd;
    if (R.Model) {
        R.modelPoseDue = false;  // this pose is the newer
        R.Model->transform()->SetPosition(R.geo_pos + eng::Vector3::up * kGridStartHeightM);
        R.Model->transform()->SetForward(R.geo_fwd);
    }
}

// Depth-first search that returns the first match, or null when the tree has none.
eng::Transform* Cyclists::GetPlayerHeadTransform(eng::Transform* objT) {
    if (!objT) return nullptr;
    const std::string& name = objT->gameObject()->name;
    // A prefix match: the size test ensures the eight characters are there, and longer names that
    // begin with them match too.
    if (name.size() > 7 && name.compare(0, 8, "DEF.Head") == 0) return objT;
    for (eng::Transform* child : objT->children())
        if (eng::Transform* found = GetPlayerHeadTransform(child)) return found;
    return nullptr;
}

// Destroys the models of racing and finished riders alike. The references are nulled as well, so a
// record still shared elsewhere does not point to a destroyed model. riders_ holds plain pointers
// into C's records and has to be emptied along with it.
void Cyclists::DestructCyclists() {
    for (auto* list : {&C, &Arrived_C})
        for (auto& R : *list) {
            if (R->Model) eng::Destroy(R->Model.get());
            R->Model = nullptr;
            R->BM = nullptr;
        }
    C.clear();
    riders_.clear();
    Arrived_C.clear();
    Col_Area.clear();
    ClearZones();
}

// Does nothing unless a step left poses unwritten. Finished riders are visited too, since their
// models may also be behind.
void Cyclists::SyncModels() {
    if (!posesOwed_) return;
    posesOwed_ = false;
    for (auto* list : {&C, &Arrived_C})
        for (const auto& R : *list) {
            if (!R) continue;
            if (R->modelPoseDue) WriteModelPose(*R);
            // What the rider's last step gave it: nothing after its move changes its energy or effort.
            SetPedalling(*R, PedallingSpeed(*R));
        }
}

// The pointers are borrowed from C and follow its order, so they hold only until C is changed or
// reordered.
void Cyclists::SyncRiders() const {
    riders_.resize(C.size());
    for (size_t i = 0; i < C.size(); ++i) riders_[i] = C[i].get();
}

GameRoot* Cyclists::Root() const {
    return stepRoot_ ? stepRoot_ : GameRoot::Instance();
}

roadWP* Cyclists::Road() const {
    if (stepRoad_) return stepRoad_;
    GameRoot* root = GameRoot::Instance();
    return root ? root->RoadWP.get() : nullptr;
}

// Null without a road; otherwise a pointer into the road's own waypoint list, which may be empty,
// so callers check both.
const std::vector<WPc>* Cyclists::Course() const {
    roadWP* road = Road();
    return road ? &road->Rwps : nullptr;
}
