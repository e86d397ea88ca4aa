// The game's pictures, drawn by code at start into the engine's picture registry.
#pragma once

namespace content {

// Draws and registers every picture below (once; later calls do nothing).
//
// | Name              | Size     | Slice | What it is                                                   |
// |-------------------|----------|-------|--------------------------------------------------------------|
// | BG1               | 360x640  |       | menu backdrop: dusk sky over blue mountain ridges, opaque    |
// | BG2               | 360x640  |       | shade for over a 3D view: darker top and bottom, clear middle|
// | Lights            | 256x256  |       | soft warm glow, fades to nothing (moved by the menu)         |
// | Button            | 96x96    | 36    | rounded button face, white with a soft shadow: tint it       |
// | Panel             | 96x96    | 36    | dark translucent panel with a light rim                      |
// | Box               | 96x96    | 36    | light popup or dialog box with a shadow                      |
// | Bar               | 128x32   | 16    | rounded white bar, for filled gauges: tint it                |
// | IconPlayer        | 128x128  |       | rider's head and shoulders            (icons: white, tint)   |
// | IconBike          | 128x128  |       | bicycle                                                      |
// | IconRaces         | 128x128  |       | chequered flag                                               |
// | IconChampionship  | 128x128  |       | trophy                                                       |
// | IconAccount       | 128x128  |       | identity card                                                |
// | IconTips          | 128x128  |       | light bulb                                                   |
// | IconMenu          | 128x128  |       | three bars: back to the main menu                            |
// | ArrowNext         | 128x128  |       | chevron pointing right                                       |
// | ArrowPrev         | 128x128  |       | chevron pointing left                                        |
// | Close             | 128x128  |       | cross                                                        |
// | SkillLight        | 64x64    |       | glowing yellow marker (skill points waiting)                 |
// | Logo              | 1280x256 |       | the word GRUPPETTO in white after a yellow bicycle wheel     |
void RegisterPictures();

}  // namespace content
