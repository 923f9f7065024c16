// The toolkit application: names the program (which names its data folder) and builds the main
// window; a failure to build it is shown in a box and ends the program.
#pragma once

#include <wx/app.h>

namespace kestrune {

class KestruneApp : public wxApp {
 public:
  bool OnInit() override;
};

// Before the toolkit starts: the OpenGL canvas needs X11, so GDK is asked for it unless the
// user chose a backend.
void preferX11Backend();

}  // namespace kestrune
