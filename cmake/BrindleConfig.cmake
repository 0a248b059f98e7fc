# Build-time configuration of the application. Values can be overridden with -D at configure time;
# for development and tests a few environment variables override them at run time (see README).
set(BRINDLE_PRODUCT_NAME "brindle")
set(BRINDLE_VERSION "${PROJECT_VERSION}")
set(BRINDLE_IDENTIFIER "com.brindle.desktop")
set(BRINDLE_WINDOW_TITLE "Brindle")
set(BRINDLE_BACKEND_URL "http://127.0.0.1:54321" CACHE STRING "Address of the hosted backend")
set(BRINDLE_BACKEND_ANON_KEY "" CACHE STRING "Public (anon) key of the hosted backend")
set(BRINDLE_WEB_URL "" CACHE STRING "Public address of the web deployment (confirmation links, AI endpoints)")
set(BRINDLE_DOCS_URL "" CACHE STRING "Documentation address")
set(BRINDLE_UPDATE_ENDPOINTS "" CACHE STRING "Update feed addresses, separated by semicolons")
set(BRINDLE_UPDATE_PUBKEY "" CACHE STRING "Minisign public key of the update feed")

file(READ ${CMAKE_SOURCE_DIR}/config/capabilities.json BRINDLE_CAPABILITIES_JSON)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/config/capabilities.json)
set(BRINDLE_UPDATE_ENDPOINTS_JSON "[]")
if(BRINDLE_UPDATE_ENDPOINTS)
  list(TRANSFORM BRINDLE_UPDATE_ENDPOINTS PREPEND "\"")
  list(TRANSFORM BRINDLE_UPDATE_ENDPOINTS APPEND "\"")
  list(JOIN BRINDLE_UPDATE_ENDPOINTS "," _endpoints)
  set(BRINDLE_UPDATE_ENDPOINTS_JSON "[${_endpoints}]")
endif()

configure_file(${CMAKE_SOURCE_DIR}/config/brindle_config.h.in
               ${CMAKE_BINARY_DIR}/generated/brindle_config.h @ONLY)
# The permission set is compiled in one source of its own: a command granted or withdrawn rebuilds
# that one unit, not every unit that reads a setting.
configure_file(${CMAKE_SOURCE_DIR}/config/capabilities.cpp.in
               ${CMAKE_BINARY_DIR}/generated/brindle_capabilities.cpp @ONLY)
add_library(brindle_config STATIC ${CMAKE_BINARY_DIR}/generated/brindle_capabilities.cpp)
target_include_directories(brindle_config PUBLIC ${CMAKE_BINARY_DIR}/generated)
