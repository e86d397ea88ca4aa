// RaceData: one race of the catalogue.
#pragma once

struct RaceData {
    int race_name_text_id = 0;  // key of the race's name in the text tables
    int race_id = 0;            // 1..7, sent to the server and used to pick the race scene
    int race_pr = 0;            // personal record, minutes x 10000 + seconds x 100 + hundredths; 0: none
    int race_wr = 0;            // world record, same form; 0: none
    float race_start = 0.0f;    // m along the course where the riders start
    float race_dist = 0.0f;     // m from the start to the finish line
    bool race_reverse = false;  // the course runs the road's waypoints from last to first
};
