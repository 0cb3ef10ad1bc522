#pragma once

// Assistive technology toggles a check box or a checkable tool button
// through its toggle action, which changes the button's state without a
// click, so the control's action would not run. Installed once, this makes
// the toggle action click the button, as the mouse does.
void ds_install_accessible_buttons();
