# The CPU engine: Unicorn 2.1 linked statically from the prefix that scripts/fetch-unicorn fills,
# or the system's Unicorn (Debian bookworm: 2.0.1, whose guest stores are far slower) when that prefix
# holds none. Defines the target `unicorn` and UNICORN_DESCRIPTION.
set(UNICORN_PREFIX "" CACHE PATH "Prefix with a Unicorn 2.1 static library (empty: the system's Unicorn)")

unset(unicorn_static)
if(UNICORN_PREFIX)
  file(GLOB unicorn_static ${UNICORN_PREFIX}/usr/lib/*/libunicorn.a ${UNICORN_PREFIX}/lib/libunicorn.a)
endif()

add_library(unicorn INTERFACE)
if(unicorn_static)
  list(GET unicorn_static 0 unicorn_static)
  file(STRINGS ${UNICORN_PREFIX}/usr/include/unicorn/unicorn.h unicorn_version REGEX "#define UC_API_(MAJOR|MINOR|PATCH) ")
  string(REGEX REPLACE ".*MAJOR ([0-9]+).*MINOR ([0-9]+).*PATCH ([0-9]+).*" "\\1.\\2.\\3" unicorn_version "${unicorn_version}")
  target_include_directories(unicorn SYSTEM INTERFACE ${UNICORN_PREFIX}/usr/include)
  target_link_libraries(unicorn INTERFACE ${unicorn_static} Threads::Threads m)
  set(UNICORN_DESCRIPTION "Unicorn ${unicorn_version} (static, ${unicorn_static})")
  message(STATUS "CPU engine: ${UNICORN_DESCRIPTION}")
else()
  pkg_check_modules(UNICORN_SYSTEM REQUIRED IMPORTED_TARGET unicorn)
  target_link_libraries(unicorn INTERFACE PkgConfig::UNICORN_SYSTEM)
  set(UNICORN_DESCRIPTION "Unicorn ${UNICORN_SYSTEM_VERSION} (system)")
  message(STATUS "CPU engine: ${UNICORN_DESCRIPTION}")
endif()
