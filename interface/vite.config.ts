import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'

// Both pages are served from inside the application under its own protocol, so every
// reference is relative and nothing is fetched from the network.
export default defineConfig({
  base: './',
  plugins: [vue(), tailwindcss()],
  resolve: {
    alias: { '@': fileURLToPath(new URL('.', import.meta.url)) },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // the web views are recent WebKit and Chromium: colours stay in OKLCH as written
    cssTarget: ['chrome111', 'safari16.4'],
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 4000,
    rollupOptions: {
      input: {
        main: fileURLToPath(new URL('./index.html', import.meta.url)),
        merge: fileURLToPath(new URL('./merge.html', import.meta.url)),
      },
      output: {
        // one shared chunk for the libraries, the call layer, the stores and the shared views;
        // the syntax parsers (and the editor packages they come from) stay in a chunk of their
        // own, loaded when the page first colours a text itself
        manualChunks: (id: string) =>
          /[\\/]app[\\/]code[\\/]parsers\.ts|node_modules[\\/](@codemirror|@lezer[\\/](?!common|highlight)|style-mod|w3c-keyname|crelt|@marijn)/.test(id)
            ? undefined
            : /node_modules|[\\/]app[\\/]|[\\/]style\.css/.test(id) ? 'index' : undefined,
      },
    },
  },
  test: {
    environment: 'happy-dom',
    // Limits that only catch a test that hangs: on a machine loaded by other builds a file's
    // first test (which imports its components) takes tens of seconds.
    testTimeout: 120_000,
    hookTimeout: 120_000,
    include: ['app/**/*.test.ts', 'framework/**/*.test.ts', 'main/**/*.test.ts', 'merge/**/*.test.ts', 'tools/**/*.test.ts'],
  },
})
