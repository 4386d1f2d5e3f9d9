import { afterEach, describe, expect, it } from "vitest";
import { localMinute, localToUtc, metricValue, shownDateTime } from "./insights";

// The zone is read per call, so setting TZ switches it for the next conversion.
const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const zone = env.TZ;
afterEach(() => {
  env.TZ = zone;
});

describe("published-at to UTC", () => {
  it.each([
    ["Africa/Lagos", "2026-12-14T09:30", "2026-12-14T08:30:00.000Z"],
    ["UTC", "2026-12-14T09:30", "2026-12-14T09:30:00.000Z"],
    ["America/New_York", "2026-01-10T09:30", "2026-01-10T14:30:00.000Z"],
    ["America/New_York", "2026-07-10T09:30", "2026-07-10T13:30:00.000Z"],
    // The hour the clocks skip is read as the zone does: 02:30 becomes 03:30 daylight time.
    ["America/New_York", "2026-03-08T02:30", "2026-03-08T07:30:00.000Z"],
    // The repeated hour is its first (daylight) occurrence.
    ["America/New_York", "2026-11-01T01:30", "2026-11-01T05:30:00.000Z"],
    ["Asia/Kolkata", "2026-12-31T23:59", "2026-12-31T18:29:00.000Z"],
    ["UTC", "2026-12-14T09:30:15", "2026-12-14T09:30:15.000Z"],
  ])("%s %s is %s", (tz, local, utc) => {
    env.TZ = tz;
    expect(localToUtc(local)).toBe(utc);
  });

  it.each(["", "yesterday", "2026-02-30T10:00", "2026-13-01T10:00", "2026-12-14T24:00"])("%j is not readable", (text) =>
    expect(localToUtc(text)).toBeNull(),
  );

  it("the field's default is the local minute", () => {
    env.TZ = "Africa/Lagos";
    expect(localMinute(new Date("2026-12-14T08:30:59.900Z"))).toBe("2026-12-14T09:30");
  });
});

describe("metric texts", () => {
  it.each([
    ["12.7", 12],
    ["5k", 5],
    ["", 0],
    ["-3", 0],
    ["  42", 42],
    ["+7", 7],
    ["0", 0],
    ["abc", 0],
    ["1e3", 1],
    ["- 4", 0],
  ])("%j is sent as %d", (text, n) => expect(metricValue(text)).toBe(n));
});

describe("shown dates", () => {
  it.each([
    ["2026-12-14T17:05:00.000Z", "Dec 14, 2026, 5:05 PM"],
    ["last Tuesday", "last Tuesday"],
    ["2026-99-99T99:99", "2026-99-99T99:99"],
  ])("%s reads %s", (text, shown) => {
    env.TZ = "UTC";
    expect(shownDateTime(text).replace(/\u202f/g, " ")).toBe(shown);
  });
});
