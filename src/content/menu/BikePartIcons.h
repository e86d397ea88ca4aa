// The bike screen's pictures of the seven rated parts, drawn by code (white, to be tinted).
#pragma once

namespace content::menu {

// | Name        | What it is                                   |
// |-------------|----------------------------------------------|
// | IconGears   | a chainring with its teeth                   |
// | IconBrakes  | a disc with its caliper                      |
// | IconSaddle  | a saddle on its post, side view              |
// | IconHandle  | a drop handlebar, seen from the front        |
// | IconFrame   | the frame's two triangles                    |
// | IconWheels  | a spoked wheel                               |
// | IconTires   | a tyre with its tread                        |
// Registers them once; later calls do nothing.
void RegisterBikePartIcons();

}  // namespace content::menu
