// The browser benchmarks (e2e/*.bench.ts), one at a time so their timings are not shared
// with other work of the run; never part of the tests.
import { defineConfig } from '@playwright/test'
import tests from './playwright.config'

// Headless Chromium without a display holds a page's main thread for up to a second waiting
// for an undrawn frame to be drawn (a trace shows it in the compositor's commit wait, with no
// script, style or layout running), which a windowed browser never does: the benchmarks lift
// that frame limit so what they time is the page's own work.
const launchOptions = tests.use?.launchOptions ?? {}

export default defineConfig<{ checkPageErrors: boolean }>(tests, {
  testMatch: '*.bench.ts',
  fullyParallel: false,
  workers: 1,
  timeout: 600_000,
  // a benchmark times its pages; whether they report errors is the tests' to say
  use: { ...tests.use, checkPageErrors: false, launchOptions: { ...launchOptions, args: [...(launchOptions.args ?? []), '--disable-frame-rate-limit'] } },
})
