/*
 * Builds one fully populated sidecar by value, so a test can alter its copy without affecting
 * another. The general fields come first, then the checkpoint is filled in place, and the summary
 * is assembled separately and stored last. The figures need not describe a possible charge: the
 * checkpoint has 9000000000 rows and the summary 4000. Tests repeat many of these values as
 * literals, so a change here has to be made there too.
 */
#pragma once
// A sidecar with every field set, each to a value no other field has and
// that a careless writer would not keep exactly (fractions with 17 digits,
// 1e-300, negative codes), so a round trip that drops or swaps a field shows.

#include "chargelog/sidecar.h"

namespace brevant {

inline ChargeSidecar everyFieldSidecar() {
    ChargeSidecar s;
    s.programName = "Brevant";
    s.programVersion = "0.1.0-test";
    s.portLabel = "usb-FTDI_A1B2";
    s.devicePath = "/dev/serial/by-id/usb-FTDI \"A1B2\"\\é";
    s.chargeId = "0f8e3c2a-7b1d-4e5f-9a60-b1c2d3e4f5a6";
    s.host = "bench-7.lab";
    s.cell = CellInfo{"A17", "Blue 18650 \"no. 3\"", "Li-ion NMC", 2499.5, 3.6500000000000004};
    s.note = "Warm room;\nsecond line, é";
    s.startVoltageCode = -1234;
    // In doubles this sum is 0.30000000000000004, the text the decimal comma test searches for.
    s.voltageCorrection = 0.1 + 0.2;
    s.parameters = defaultChargeParameters();
    s.parameters.Iact = 1.0 / 3.0;
    s.parameters.BetaV = 1e-300;
    s.parameters.ADCmax = -2147483647;
    s.parameterChanges = {{12.345, "Iact", 1.0 / 3.0, 0.09}, {99.5, "ADCmax", 2047, 4095}};
    s.gaps = {{10.5, 12.25, "Start"}, {40, 41.125, "device away"}};

    ChargeCheckpoint& c = s.checkpoint;
    // Larger than 32 bits can hold (4294967295), so a narrower count on the way would show.
    c.rows = 9000000000;
    c.stepCount = 4;
    c.state = 2;
    c.lastTime = 123.456;
    // With 15 significant digits this would be written as 0.6 and read back as a different double.
    c.lastCurrent = 0.5999999999999999;
    c.lastVoltage = 4.1000000000000005;
    c.gapSinceLastRow = true;
    c.chargeAs = 1234.5678;
    c.energyWs = 5000.25;
    c.states = {{1, 30.5, 2.5}, {2, 90.25, 54.125}};
    c.firstVoltage = 3.6;
    c.endVoltage = 4.15;
    c.maxCurrent = 0.61;
    c.maxVoltage = 4.19;
    c.minThermistorVoltage = 0.6;
    c.maxThermistorVoltage = 0.7;
    c.gaps = {{10.5, 12.25, "Start"}};
    c.reportedErrorCode = 9;
    c.resistance.before = {{1.0, 0.08, 3.61}, {1.25, 0.081, 3.62}};
    c.resistance.stepTime = 1.5;
    c.resistance.after = {{1.5, 0.6, 3.7}};
    c.resistance.estimate = InternalResistanceEstimate{0.15, 1.5, 0.08, 0.6, 3.61, 3.7, 2, 1};
    c.constantVoltage = {
        4.2,     70.125,
        42.0625, ConstantVoltageCheckpoint::Point{95.5, 4.1950000000000003, 60.03125},
        20.25,   8.5,
        true};
    c.frameErrors = 17;
    // Starts as a copy and then differs in two members, 3.5 seconds against 20.25 and rapidLeft
    // false against true, so mixing up the two places shows.
    ConstantVoltageCheckpoint atCompletion = c.constantVoltage;
    atCompletion.rapidLeft = false;
    atCompletion.constantVoltageSeconds = 3.5;
    c.atCompletion =
        ChargeTotalsAtCompletion{7, 100.75, 1111.0625, 4321.5, {{1, 30.5, 2.25}}, 11, atCompletion};

    ChargeSummary summary;
    summary.rows = 4000;
    summary.steps = 5;
    summary.durationSeconds = 3600.125;
    summary.capacityAh = 0.5123;
    summary.capacityMah = 512.3;
    summary.energyWh = 2.0625;
    summary.startVoltage = 3.55;
    summary.endVoltage = 4.2;
    summary.states = {{0, 1.5, 0}, {2, 3000, 0.5}, {3, 598.625, 0.0123}};
    summary.maxCurrent = 0.62;
    summary.maxVoltage = 4.25;
    summary.minThermistorVoltage = 0.55;
    summary.maxThermistorVoltage = 0.75;
    summary.gaps = {{10.5, 12.25, "Start"}, {40, 41.125, "device away"}};
    summary.end = {ChargeEndKind::ChargerError, 5};
    summary.internalResistance = InternalResistanceEstimate{0.2, 2.5, 0.1, 0.7, 3.5, 3.62, 3, 3};
    summary.constantVoltage =
        ConstantVoltagePoint{2400.5, 4.1950000000000003, 0.40625, 2300.25, 0.375, 599.75, 0.03125};
    summary.frameErrors = 9000000001;
    summary.atCompletion = ChargeFiguresAtCompletion{
        {ChargeEndKind::Completed, 0},
        3000.375,
        0.4875,
        487.5,
        1.9375,
        {{2, 2999.5, 0.4875}},
        3,
        ConstantVoltagePoint{2400.5, 4.19, 0.40625, 2300.25, 0.375, 598.5, 0.0234375}};
    // A sidecar without this key reads as final, so only false proves that the key is written and
    // read.
    summary.isFinal = false;
    s.summary = summary;
    return s;
}

} // namespace brevant
