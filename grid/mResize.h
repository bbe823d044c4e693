#pragma once
// Where a top-level window was left, kept from one run to the next in the settings
// store: section = the window's name, keys Left, Top, Width, Height (twips).
#include <cstdint>
#include <functional>

namespace qb {

class Form;
class SettingsStore;

// Moves, sizes and shows the window; a stored 0 (or no value) centres it on that axis or
// keeps its current size; a window stored wholly off every screen, or with its title bar
// above every screen, is placed as on a first start. A minimized window is left alone.
// `beforeShown` may still change the Left (twips) it is about to give: the window system then
// gets the window's final place with the window itself, which some compositors (weston)
// require, as they do not move a window once it shows.
void RestoreFormPlacement(const SettingsStore& store, Form& form,
                          const std::function<void(std::int32_t& left)>& beforeShown = {});
// A window placed by RestoreFormPlacement without a stored Left (centred across) that would
// stand over `other` stands beside it instead, to its right or else to its left, where the
// screen has room: on a small screen the centred thumbnail window would hide the main
// window's buttons and close box. A stored place is kept as it is.
void KeepClearOf(Form& form, const Form* other);
// Stores the window's place and size, unless it is minimized, the window system cannot tell
// where it stands (native Wayland) or placed it as it liked (weston), or its title bar is
// above every screen: then the last good values stay.
void SaveFormPlacement(SettingsStore& store, const Form& form);

} // namespace qb
