#pragma once

class QWidget;

// Escape and the platform's Close key (Ctrl+W) close the window.
void ds_close_by_standard_keys(QWidget *window);
