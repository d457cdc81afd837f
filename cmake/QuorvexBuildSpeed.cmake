# Build-time savers that change nothing in what is compiled: precompiled headers for the heaviest
# common headers, and unity builds (the units of one target compiled in batches, so that shared
# headers are read once per batch). Both are off by default, so that a developer's incremental
# build (and ccache) behaves as usual; CI, which always builds from scratch, turns them on.
option(QUORVEX_PCH "Precompile the standard library and test framework headers" OFF)
option(QUORVEX_UNITY "Compile the units of each target in batches" OFF)
set(QUORVEX_UNITY_BATCH_SIZE 8 CACHE STRING "Units per batch when QUORVEX_UNITY is on")
set(QUORVEX_UNITY_SKIP_TARGETS "" CACHE STRING
    "Targets built unit by unit even when QUORVEX_UNITY is on (list)")

# Units that cannot share a batch with others of their target, because they define a name in an
# anonymous namespace (or a macro) that another unit defines differently. Each entry is the
# target and the file name. A unit that lands later and clashes goes here; .ci/run falls back to
# building a target unit by unit when one of its batches fails to compile, and says so.
set(QUORVEX_UNITY_ALONE
    rtl:UString.cpp
    parsing:CSVParserRows.cpp
    parsing:DateHelper.cpp
    parsing:ParserCommons.cpp
    app_window:fm_form_main.cpp
    workbook_core:__UStr2DateTime.cpp
    workbook_core:_UVivuZedHtml.cpp
    workbook_core:FormulaValue.cpp
    workbook_core:NumberFormatDigits.cpp
    workbook_core:NumberFormatLocale.cpp
    workbook_core:VzNumberFormat.cpp
    workbook_formula:FormulaFunctionsCalc.cpp
    workbook_formula:FormulaTextRender.cpp
    workbook_model:XlsWorkbookRanges.cpp
    workbook_model_formats:XlsDxfBiff.cpp
    workbook_model_formats:XlsStyleRecords.cpp
    workbook_model_globals:XlsReferences.cpp
    workbook_model_globals:XlsSupBook.cpp
    workbook_model_cells:XlsCellListRanges.cpp
    workbook_model_cells:XlsColInfo.cpp
    workbook_model_cells:XlsFormulaRecords.cpp
    workbook_model_cells:XlsRangeList.cpp
    workbook_model_cells:XlsRowColList.cpp
    workbook_model_cells:XlsValueCellRecords.cpp
    workbook_model_sheet:XlsChartRecords.cpp
    workbook_xls:XlsPivotRecordWriter.cpp
    workbook_xlsx_pivots:XlsxPivotPartsToBiff.cpp
    workbook_model_sheet:XlsSheetObjects.cpp
    workbook_model_sheet:XlsSheetRanges.cpp
    workbook_xls:_UOle2Impl.cpp
    workbook_xls:Xls95RecordLoader.cpp
    workbook_xls:XlsBiff5Formula.cpp
    workbook_xls:XlsOldFormats.cpp
    workbook_xls:XlsOldObjects.cpp
    workbook_xls:XlsPxlRecordLoader.cpp
    workbook_xlsx_package:__VzPackageReader.cpp
    workbook_xlsx_package:__VzXmlWriter.cpp
    workbook_xlsx_package:OpenXmlWriter.cpp
    workbook_xlsx_sheets:XlsxCondFormatReader.cpp
    workbook_xlsx_styles:XlsxDocProps.cpp
    workbook_xlsx_drawings:XlsxChartWriter.cpp
    workbook_xlsx_drawings:XlsxFormControls.cpp
    workbook_xlsx:XlsxRecordLoader.cpp
    workbook_xlsx_sheets:XlsxSheetReader.cpp
    workbook_xlsx_styles:XlsxStyleCodecs.cpp
    workbook_xlsx:XlsxWorkbookReader.cpp
    parsing_tests:DateHelperTest.cpp
    parsing_tests:OFXParserTest.cpp
    parsing_tests:utils_cmdTest.cpp
    app_tests:PlatformHelpersTest.cpp
    app_tests:SettingsHelperTest.cpp
    app_tests:WorkbookWriterTest.cpp
    window_tests:MainWindowWorkbookTest.cpp
    workbook_core_tests:__UStr2DateTimeTest.cpp
    workbook_core_tests:_UExcelColorsTest.cpp
    workbook_core_tests:_UVivuZedHtmlTest.cpp
    workbook_core_tests:TextToValueTest.cpp
    workbook_core_tests:ThemeTest.cpp
    workbook_core_tests:VivuZedFormatSettingsTest.cpp
    workbook_core_tests:VzNumberFormatTest.cpp
    workbook_model_formats_tests:XlsDxfBiffTest.cpp
    workbook_api_tests:XlsFileDifferentialFormatsTest.cpp
    workbook_api_tests:XlsFilePackagePivotsToXlsTest.cpp
    workbook_api_tests:XlsFilePackageCondFormatsTest.cpp
    workbook_api_tests:XlsFileFormulasTest.cpp
    workbook_api_tests:XlsFileMacrosTest.cpp
    workbook_model_globals_tests:XlsWorkbookGlobalsOpsTest.cpp
    workbook_model_sheet_tests:XlsSheetRangesTest.cpp
    workbook_model_sheet_tests:XlsSheetRowsTest.cpp
    workbook_model_sheet_tests:XlsSheetObjectsTest.cpp
    workbook_xls_tests:_UOle2ImplWriteTest.cpp
    workbook_xls_tests:_UOle2Properties.FilePropsTest.cpp
    workbook_xls_tests:_UOle2PropertiesTest.cpp
    workbook_xls_tests:WorkbookCellsTest.cpp
    workbook_xls_tests:WorkbookTest.cpp
    workbook_xls_tests:Xls2_4RecordLoaderTest.cpp
    workbook_xls_tests:Xls95RecordLoaderTest.cpp
    workbook_xls_tests:XlsBiff5FormulaTest.cpp
    workbook_xls_tests:XlsPxlRecordLoaderTest.cpp
    workbook_xls_tests:XlsRecordLoaderTest.cpp
    workbook_xlsx_package_tests:__VzPackageReaderTest.cpp
    workbook_xlsx_package_tests:__VzPackageWriterTest.cpp
    workbook_xlsx_package_tests:__VzXmlWriterTest.cpp
    workbook_xlsx_package_tests:OpenXmlReaderTest.cpp
    workbook_xlsx_sheets_tests:XlsxCellReaderTest.cpp
    workbook_xlsx_styles_tests:XlsxDocPropsTest.cpp
    workbook_xlsx_styles_tests:XlsxDrawingWriterTest.cpp
    workbook_xlsx_tests:XlsxLoadCorpusTest.cpp
    workbook_xlsx_tests:XlsxRecordWriterTest.cpp
    workbook_xlsx_tests:XlsxSaveCorpusTest.cpp
    workbook_xlsx_sheets_tests:XlsxSharedStringsTest.cpp
    workbook_xlsx_styles_tests:XlsxStyleCodecsTest.cpp
    workbook_xlsx_styles_tests:XlsxStylesReaderTest.cpp
    workbook_xlsx_tests:XlsxStylesWriterTest.cpp
    workbook_xlsx_styles_tests:XlsxThemePackageTest.cpp
    workbook_xlsx_package_tests:XmlRoundTripTest.cpp
    workbook_api_tests:XlsFileEncryptedSaveTest.cpp
    workbook_api_tests:XlsFileSheetTest.cpp
    workbook_api_tests:XlsFileTest.cpp
    workbook_api_tests:XlsFilePackagePrintTest.cpp
    workbook_api_tests:XlsFileMacrosTest.cpp
    workbook_model_formats_tests:XlsPaletteRecordTest.cpp)

# The standard headers nearly every unit reads; gtest and gmock for the test programs.
set(QUORVEX_PCH_STD_HEADERS
    <algorithm> <array> <cmath> <cstdint> <cstring> <functional> <limits> <map> <memory>
    <optional> <set> <span> <stdexcept> <string> <string_view> <unordered_map> <unordered_set>
    <utility> <vector>)

# quorvex_pch_host(<name> HEADERS <headers...> [LIBS <libs...>])
# A target that only builds a precompiled header for others to reuse: every target reusing it
# must be compiled with the same options (the sanitizers above all), so one host serves each
# family of targets.
function(quorvex_pch_host name)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
  if(NOT QUORVEX_PCH)
    return()
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Hosts a precompiled header; compiles to nothing.\n")
  endif()
  add_library(${name} OBJECT ${source})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

# quorvex_build_faster(<target> [PCH <host>])
# Puts <target> on the precompiled header of <host> and into unity batches, as configured.
function(quorvex_build_faster target)
  cmake_parse_arguments(ARG "" "PCH" "" ${ARGN})
  if(QUORVEX_PCH AND ARG_PCH AND TARGET ${ARG_PCH})
    target_precompile_headers(${target} REUSE_FROM ${ARG_PCH})
  endif()
  if(NOT QUORVEX_UNITY OR target IN_LIST QUORVEX_UNITY_SKIP_TARGETS)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                                             UNITY_BUILD_BATCH_SIZE ${QUORVEX_UNITY_BATCH_SIZE})
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    get_filename_component(file ${source} NAME)
    if("${target}:${file}" IN_LIST QUORVEX_UNITY_ALONE)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
