// The browser benchmarks (e2e/*.bench.ts), one at a time so their timings are not shared
// with other work of the run; never part of the tests.
import { defineConfig } from '@playwright/test'
import tests from './playwright.config'

export default defineConfig(tests, {
  testMatch: '*.bench.ts',
  fullyParallel: false,
  workers: 1,
  timeout: 600_000,
})
