# Model support cache: which printer models the installed PPD files allow.
# Its settings come in through its constructor.
vqip_add_library(vqip_cache SOURCES
  cache/AMovedPrinters.cpp
  cache/APrinterModelCache.cpp
  cache/CacheFile.cpp
  cache/GzipReader.cpp
  cache/PPDDocument.cpp
  cache/PropertyListCodec.cpp
  cache/TemporaryFile.cpp
  LIBS vqip_foundation Cups::Cups ZLIB::ZLIB PkgConfig::PLIST)

if(VQIP_BUILD_TESTS)
  vqip_add_gtest(cache_tests SOURCES
    tests/cache/CacheFixture.cpp
    tests/cache/ModelCacheExamineTest.cpp
    tests/cache/ModelCacheUpdateTest.cpp
    tests/cache/CacheFileTest.cpp
    tests/cache/MovedPrintersTest.cpp
    tests/cache/MovedPrintersTrustTest.cpp
    LIBS vqip_cache vqip_build_settings ZLIB::ZLIB)
endif()

# Times an update over unchanged PPD files against the first one that parses them.
add_executable(bench_model_cache_update EXCLUDE_FROM_ALL bench/ModelCacheUpdate.cpp)
target_link_libraries(bench_model_cache_update PRIVATE vqip_cache)
