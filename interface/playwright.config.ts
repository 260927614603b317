// The browser tests (e2e/*.e2e.ts) in Debian's Chromium against `velmor-cli serve`; no browser
// is ever downloaded. Each worker has one host and one browser; each test its own context.
// The benchmarks (e2e/*.bench.ts) have their own configuration: playwright.bench.config.ts.
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { defineConfig } from '@playwright/test'

const here = path.dirname(fileURLToPath(import.meta.url))

export default defineConfig({
  testDir: 'e2e',
  testMatch: '*.e2e.ts',
  outputDir: path.join(here, '..', 'build', 'e2e-results'),
  fullyParallel: true,
  workers: Math.min(4, os.availableParallelism()),
  forbidOnly: true,
  retries: 0,
  // a whole test, generous: steps carry their own bounds, and a loaded machine is slow
  timeout: 120_000,
  reporter: 'list',
  use: {
    browserName: 'chromium',
    headless: true,
    launchOptions: {
      executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
      args: [
        '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync',
      ],
    },
    viewport: { width: 1280, height: 820 },
    permissions: ['clipboard-read', 'clipboard-write'],
    screenshot: 'only-on-failure',
  },
})
