# The build enforces which way dependencies run: a target sees only the
# headers of the libraries it links. Each case compiles a one-line source that
# includes a header; the forbidden ones must fail to compile (WILL_FAIL), and
# the allowed ones, built the same way, show that a failure comes from the
# missing include root and not from the probe itself.
#
# brevant_layering_case(<name> LINKS <library> INCLUDES <header> [ALLOWED])
function(brevant_layering_case name)
    cmake_parse_arguments(ARG "ALLOWED" "LINKS;INCLUDES" "" ${ARGN})
    if(NOT BREVANT_BUILD_TESTS OR NOT TARGET ${ARG_LINKS})
        return()
    endif()
    set(source ${CMAKE_BINARY_DIR}/layering/${name}.cpp)
    file(WRITE ${source} "#include <${ARG_INCLUDES}>\n")
    add_library(layering_${name} OBJECT EXCLUDE_FROM_ALL ${source})
    target_link_libraries(layering_${name} PRIVATE ${ARG_LINKS})
    add_test(NAME layering.${name}
             COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target layering_${name})
    # One build of the tree at a time.
    set_tests_properties(layering.${name} PROPERTIES LABELS layering RESOURCE_LOCK build_tree)
    if(NOT ARG_ALLOWED)
        set_tests_properties(layering.${name} PROPERTIES WILL_FAIL TRUE)
    endif()
endfunction()

brevant_layering_case(CommonCannotIncludeTheCharger
    LINKS brevant_common INCLUDES charger/charge_parameters.h)
brevant_layering_case(ChargerCannotIncludeTheStore
    LINKS brevant_charger INCLUDES store/registry_file.h)
brevant_layering_case(ChargerCannotIncludeQtWidgets
    LINKS brevant_charger INCLUDES QWidget)
brevant_layering_case(ChargerCannotIncludeQtCore
    LINKS brevant_charger INCLUDES QString)
brevant_layering_case(ChargeLogCannotIncludeQtCore
    LINKS brevant_chargelog INCLUDES QString)
brevant_layering_case(ChargeLogCannotIncludeTheStore
    LINKS brevant_chargelog INCLUDES store/registry_file.h)
brevant_layering_case(ChargeLogCannotIncludeTheSerialLink
    LINKS brevant_chargelog INCLUDES seriallink/serial_port.h)
brevant_layering_case(StoreCannotIncludeTheSerialLink
    LINKS brevant_store INCLUDES seriallink/serial_port.h)
brevant_layering_case(SerialLinkCannotIncludeTheGui
    LINKS brevant_seriallink INCLUDES gui/main_window.h)
brevant_layering_case(SerialLinkCannotIncludeQtWidgets
    LINKS brevant_seriallink INCLUDES QWidget)
brevant_layering_case(GuiCannotIncludeTheProgram
    LINKS brevant_gui INCLUDES app/brevant_program.h)
brevant_layering_case(StoreIncludesTheCharger
    LINKS brevant_store INCLUDES charger/charge_parameters.h ALLOWED)
brevant_layering_case(ChargeLogIncludesTheCharger
    LINKS brevant_chargelog INCLUDES charger/charge_row.h ALLOWED)
brevant_layering_case(GuiIncludesTheStore
    LINKS brevant_gui INCLUDES store/parameter_store.h ALLOWED)
brevant_layering_case(ProgramIncludesTheSerialLinkAndTheGui
    LINKS brevant_program INCLUDES seriallink/serial_port.h ALLOWED)
brevant_layering_case(ChargerCannotIncludeTheDesktop
    LINKS brevant_charger INCLUDES desktop/sleep_inhibitor.h)
brevant_layering_case(DesktopCannotIncludeQtWidgets
    LINKS brevant_desktop INCLUDES QWidget)
brevant_layering_case(DesktopCannotIncludeTheSerialLink
    LINKS brevant_desktop INCLUDES seriallink/serial_port.h)
brevant_layering_case(GuiCannotIncludeTheDesktop
    LINKS brevant_gui INCLUDES desktop/desktop_notifications.h)
brevant_layering_case(DesktopIncludesTheChargerAndQtDBus
    LINKS brevant_desktop INCLUDES desktop/charge_event_text.h ALLOWED)
brevant_layering_case(RecordCannotIncludeQtWidgets
    LINKS brevant_record INCLUDES QWidget)
brevant_layering_case(RecordCannotIncludeTheGui
    LINKS brevant_record INCLUDES gui/main_window.h)
brevant_layering_case(RecordIncludesTheSerialLinkAndTheChargeLog
    LINKS brevant_record INCLUDES chargelog/charge_logger.h ALLOWED)
brevant_layering_case(MqttCannotIncludeQtCore
    LINKS brevant_mqtt INCLUDES QString)
brevant_layering_case(MqttCannotIncludeTheSerialLink
    LINKS brevant_mqtt INCLUDES seriallink/serial_port.h)
brevant_layering_case(MqttIncludesTheCharger
    LINKS brevant_mqtt INCLUDES charger/charge_row.h ALLOWED)
brevant_layering_case(PipelineCannotIncludeTheGui
    LINKS brevant_pipeline INCLUDES gui/main_window.h)
brevant_layering_case(PipelineCannotIncludeQtWidgets
    LINKS brevant_pipeline INCLUDES QWidget)
brevant_layering_case(PipelineCannotIncludeTheMqttFeed
    LINKS brevant_pipeline INCLUDES mqtt/lab_feed.h)
brevant_layering_case(PipelineCannotIncludeTheDesktop
    LINKS brevant_pipeline INCLUDES desktop/desktop_notifications.h)
brevant_layering_case(PipelineIncludesTheSerialLinkAndTheChargeLog
    LINKS brevant_pipeline INCLUDES chargelog/charge_logger.h ALLOWED)
brevant_layering_case(SerialLinkCannotIncludeThePipeline
    LINKS brevant_seriallink INCLUDES pipeline/board_pipeline.h)
brevant_layering_case(ChargeLogCannotIncludeThePipeline
    LINKS brevant_chargelog INCLUDES pipeline/frame_path.h)
brevant_layering_case(LogbookCannotIncludeTheGui
    LINKS brevant_logbook INCLUDES gui/main_window.h)
brevant_layering_case(LogbookCannotIncludeQtWidgets
    LINKS brevant_logbook INCLUDES QWidget)
brevant_layering_case(LogbookCannotIncludeTheSerialLink
    LINKS brevant_logbook INCLUDES seriallink/serial_port.h)
brevant_layering_case(LogbookCannotIncludeThePipeline
    LINKS brevant_logbook INCLUDES pipeline/board_pipeline.h)
brevant_layering_case(LogbookIncludesTheChargeLog
    LINKS brevant_logbook INCLUDES chargelog/sidecar.h ALLOWED)
brevant_layering_case(LodCannotIncludeQtCore
    LINKS brevant_lod INCLUDES QString)
brevant_layering_case(ZoomCannotIncludeQtCore
    LINKS brevant_zoom INCLUDES QString)
brevant_layering_case(ChargeLogCannotIncludeTheLod
    LINKS brevant_chargelog INCLUDES lod/lod_writer.h)
brevant_layering_case(LodIncludesTheChargeLog
    LINKS brevant_lod INCLUDES chargelog/csv_format.h ALLOWED)
