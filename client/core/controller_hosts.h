#pragma once

class Controller;

// Installs the Controller as the host of the portal, the live windows, the playback windows and the
// settings (what each area declares it needs in its own <area>host.h). Called once, by the
// Controller's constructor; the Controller lives until the process ends, and so do the hosts.
void installControllerHosts(Controller *controller);
