# One configuration target that every library, program and test links.
add_library(zarnel_config INTERFACE)
target_compile_features(zarnel_config INTERFACE cxx_std_20)
target_compile_options(zarnel_config INTERFACE
  -Wall -Wextra -Wshadow -Woverloaded-virtual -Wnon-virtual-dtor)
target_compile_definitions(zarnel_config INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING
  QT_NO_CAST_FROM_BYTEARRAY QT_USE_QSTRINGBUILDER)

find_package(Threads REQUIRED)
target_link_libraries(zarnel_config INTERFACE Threads::Threads)

# The sanitizer builds keep their assertions, whatever the build type: they
# check the engine's ownership rules while the suites run.
if(NOT ZARNEL_SANITIZE STREQUAL "")
  target_compile_options(zarnel_config INTERFACE -UNDEBUG)
endif()

if(ZARNEL_SANITIZE STREQUAL "address")
  target_compile_options(zarnel_config INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(zarnel_config INTERFACE -fsanitize=address,undefined)
elseif(ZARNEL_SANITIZE STREQUAL "thread")
  target_compile_options(zarnel_config INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(zarnel_config INTERFACE -fsanitize=thread)
elseif(NOT ZARNEL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ZARNEL_SANITIZE must be empty, address or thread")
endif()
