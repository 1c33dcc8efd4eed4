# The window: the Qt stand-ins for the platform's classes, the main window (a library, so the
# tests can open it), and the program.
find_package(Qt6 REQUIRED COMPONENTS Widgets)

add_library(qb_vcl_gui STATIC
  vcl/Controls.h
  vcl/DisplayText.cpp
  vcl/Dialogs.cpp
  vcl/ExtCtrls.cpp
  vcl/Forms.cpp
  vcl/Gauges.cpp
  vcl/Graphics.cpp
  vcl/StdCtrls.cpp
)
target_link_libraries(qb_vcl_gui PUBLIC qb_vcl_core Qt6::Widgets)

add_library(qb_window STATIC
  Unit1.cpp
  ProgramIcon.cpp
)
target_link_libraries(qb_window PUBLIC qb_vcl_gui qb_rewrite)

add_executable(quillbrook Project1.cpp)
target_link_libraries(quillbrook PRIVATE qb_window)
target_compile_definitions(quillbrook PRIVATE QUILLBROOK_VERSION="${PROJECT_VERSION}")
