#pragma once
// Where a top-level window was left, kept from one run to the next in the settings
// store: section = the window's name, keys Left, Top, Width, Height (twips).
namespace qb {

class Form;
class SettingsStore;

// Moves, sizes and shows the window; a stored 0 (or no value) centres it on that axis or
// keeps its current size; a window stored wholly off every screen is centred. A minimized
// window is left alone.
void RestoreFormPlacement(const SettingsStore& store, Form& form);
// Stores the window's place and size, unless it is minimized.
void SaveFormPlacement(SettingsStore& store, const Form& form);

} // namespace qb
