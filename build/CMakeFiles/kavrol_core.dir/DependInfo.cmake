
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/formats/tajima.cpp" "CMakeFiles/kavrol_core.dir/formats/tajima.cpp.o" "gcc" "CMakeFiles/kavrol_core.dir/formats/tajima.cpp.o.d"
  "/work/main/preview/file_system_posix.cpp" "CMakeFiles/kavrol_core.dir/preview/file_system_posix.cpp.o" "gcc" "CMakeFiles/kavrol_core.dir/preview/file_system_posix.cpp.o.d"
  "/work/main/preview/format_tables.cpp" "CMakeFiles/kavrol_core.dir/preview/format_tables.cpp.o" "gcc" "CMakeFiles/kavrol_core.dir/preview/format_tables.cpp.o.d"
  "/work/main/preview/menu_text.cpp" "CMakeFiles/kavrol_core.dir/preview/menu_text.cpp.o" "gcc" "CMakeFiles/kavrol_core.dir/preview/menu_text.cpp.o.d"
  "/work/main/preview/pipeline.cpp" "CMakeFiles/kavrol_core.dir/preview/pipeline.cpp.o" "gcc" "CMakeFiles/kavrol_core.dir/preview/pipeline.cpp.o.d"
  "/work/main/preview/rasterizer.cpp" "CMakeFiles/kavrol_core.dir/preview/rasterizer.cpp.o" "gcc" "CMakeFiles/kavrol_core.dir/preview/rasterizer.cpp.o.d"
  "/work/main/preview/renderer.cpp" "CMakeFiles/kavrol_core.dir/preview/renderer.cpp.o" "gcc" "CMakeFiles/kavrol_core.dir/preview/renderer.cpp.o.d"
  "/work/main/preview/settings.cpp" "CMakeFiles/kavrol_core.dir/preview/settings.cpp.o" "gcc" "CMakeFiles/kavrol_core.dir/preview/settings.cpp.o.d"
  "/work/main/preview/stitch_file.cpp" "CMakeFiles/kavrol_core.dir/preview/stitch_file.cpp.o" "gcc" "CMakeFiles/kavrol_core.dir/preview/stitch_file.cpp.o.d"
  "/work/main/preview/thread_colours.cpp" "CMakeFiles/kavrol_core.dir/preview/thread_colours.cpp.o" "gcc" "CMakeFiles/kavrol_core.dir/preview/thread_colours.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
