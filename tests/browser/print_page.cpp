// Writes the remote page to stdout, so that a browser can be shown it without the server.

#include <iostream>

#include "remote/page/remote_page.h"

int main() {
  std::cout << ostinel::remotePageHtml();
  return std::cout.flush() ? 0 : 1;
}
