// The game's pictures, drawn by code at start into the engine's picture registry.
#pragma once

namespace content {

// Draws and registers every picture below (once; later calls do nothing). Pictures with a slice
// border keep their corners at any size (drawn 9-sliced unless filled).
//
// | Name              | Size     | Slice | What it is                                                   |
// |-------------------|----------|-------|--------------------------------------------------------------|
// | BG1               | 360x640  |       | menu backdrop: dusk sky over blue ridges, its foot fading out|
// | BG2               | 360x640  |       | shade for over a 3D view: clear at the top, dark at the foot |
// | Lights            | 256x256  |       | soft warm glow, fades to nothing (moved by the menu)         |
// | button            | 96x96    | 36    | rounded button face, white with a soft shadow: tint it       |
// | panel             | 96x96    | 36    | dark translucent panel with a light rim                      |
// | box               | 96x96    | 36    | light popup or dialog box with a shadow                      |
// | bar               | 128x32   | 16    | rounded white bar, for filled gauges: tint it                |
// | field             | 96x96    | 30    | input field face: white, thin grey rim                       |
// | icon_player       | 128x128  |       | rider's head and shoulders            (icons: white, tint)   |
// | icon_bike         | 128x128  |       | bicycle                                                      |
// | icon_races        | 128x128  |       | chequered flag                                               |
// | icon_championship | 128x128  |       | trophy                                                       |
// | icon_account      | 128x128  |       | identity card                                                |
// | icon_tips         | 128x128  |       | light bulb                                                   |
// | icon_menu         | 128x128  |       | three bars: back to the main menu                            |
// | arrow_next        | 128x128  |       | chevron pointing right                                       |
// | arrow_prev        | 128x128  |       | chevron pointing left                                        |
// | icon_close        | 128x128  |       | cross                                                        |
// | icon_refresh      | 128x128  |       | circular arrow: send again, refresh                          |
// | skill_light       | 64x64    |       | glowing yellow marker (skill points waiting)                 |
// | logo              | 1280x256 |       | the word GRUPPETTO in white after a yellow bicycle wheel     |
void RegisterPictures();

}  // namespace content
