/*
 * Passes the library's lookup of the home directory to the application.
 */
#include "apps/VeskApp/Home.hpp"

#include "VeskKit/internal/Platform.hpp"

namespace vesk::app {

std::string homeDirectory() { return platform::homeDirectory(); }

}  // namespace vesk::app
