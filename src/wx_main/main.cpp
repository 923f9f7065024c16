// The program's entry: no command-line options; the toolkit is started with the program name
// only.
#include <wx/app.h>

#include "wx_main/kestrune_app.h"

wxIMPLEMENT_APP_NO_MAIN(kestrune::KestruneApp);

int main(int, char** argv) {
  kestrune::preferX11Backend();
  int argc = 1;
  char* programOnly[] = {argv[0], nullptr};
  return wxEntry(argc, programOnly);
}
