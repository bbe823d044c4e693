# The instant renderer's tests, shared by the ordinary build (render_tests) and the
# sanitizer build of tests/fuzz/render (render_tests_sanitized).
set(QB_RENDER_TEST_SOURCES
  RenderSafetyTest.cpp RenderPixelTest.cpp RenderSourceTest.cpp RenderFaultTest.cpp
  PageFolderTest.cpp NoTextLostTest.cpp MediaQueriesTest.cpp)
list(TRANSFORM QB_RENDER_TEST_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
