# Every outside library Korvala uses, found once for all modules.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(nlohmann_json 3 REQUIRED)
# The strict JSON reader of the sync folder's journals.
find_package(simdjson 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale)
# libavdevice is not linked: with libavfilter behind it, it would map some sixty libraries into
# every process. The camera backend loads it when a camera session opens; its headers name it.
pkg_check_modules(AVDEVICE REQUIRED libavdevice)
# libavfilter: only the keying benchmarks' FFmpeg peer runs a filter graph.
pkg_check_modules(AVFILTER REQUIRED IMPORTED_TARGET libavfilter)
# libyuv: the vector code that converts and packs a frame with alpha for show. Debian's
# libyuv-dev ships no pkg-config file, so it is found by its header and library when pkg-config
# has none.
pkg_check_modules(LIBYUV QUIET IMPORTED_TARGET libyuv)
if(TARGET PkgConfig::LIBYUV)
  add_library(Korvala::libyuv ALIAS PkgConfig::LIBYUV)
else()
  find_path(LIBYUV_INCLUDE_DIR libyuv.h REQUIRED)
  find_library(LIBYUV_LIBRARY yuv REQUIRED)
  add_library(Korvala::libyuv UNKNOWN IMPORTED)
  set_target_properties(Korvala::libyuv PROPERTIES IMPORTED_LOCATION "${LIBYUV_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${LIBYUV_INCLUDE_DIR}")
endif()
# NetworkManager is asked over D-Bus by the platform's network path monitor.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
# Not imgcodecs: it loads some hundred and forty libraries (medical and raster formats), about
# 38 MB resident in every process; PNG goes through libpng in NZSLMedia instead.
find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc objdetect)
# DBus: the desktop's file manager is asked to show a recording over the session bus.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets DBus Test)
# The loopback HTTP servers: the sample daily service of `make run` and the tests' servers.
pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

if(KORVALA_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(KORVALA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
