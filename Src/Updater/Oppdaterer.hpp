// The background updater's start and stop.
#pragma once

// UI thread. Starts the updater thread once per add-on load.
void StartOppdaterer();

// UI thread, at unload: sets the stop flag and joins the updater thread.
void StoppOppdaterer();
