// The bike screen's pictures of the seven rated parts, drawn by code (white, to be tinted).
#pragma once

namespace content::menu {

// | Name        | What it is                                   |
// |-------------|----------------------------------------------|
// | icon_gears  | a chainring with its teeth                   |
// | icon_brakes | a disc with its caliper                      |
// | icon_saddle | a saddle on its post, side view              |
// | icon_handle | a drop handlebar, seen from the front        |
// | icon_frame  | the frame's two triangles                    |
// | icon_wheels | a spoked wheel                               |
// | icon_tires  | a tyre with its tread                        |
// Registers them once; later calls do nothing.
void RegisterBikePartIcons();

}  // namespace content::menu
