import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vitest/config'
import type { Plugin } from 'vite'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'

// Both pages are served from inside the application under its own protocol, so every
// reference is relative and nothing is fetched from the network.
// The merge page's first script starts the answer worker itself (see merge.html): it is told
// the worker's built file here.
const answerWorkerFile = (): Plugin => ({
  name: 'answer-worker-file',
  transformIndexHtml: {
    order: 'post',
    handler(html, context) {
      const file = Object.keys(context.bundle ?? {}).find((name) => /(^|\/)answerWorker-[\w-]+\.js$/.test(name))
      return file ? html.replace('__ANSWER_WORKER__', `./${file}`) : html
    },
  },
})

export default defineConfig({
  base: './',
  plugins: [vue(), tailwindcss(), answerWorkerFile()],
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
        // Chunks follow the pages: what both use (the libraries, the call layer, the stores, the
        // shared views) is one chunk, named for what it is rather than for one of its modules;
        // what only the main window uses goes with its page, so a merge window neither loads nor
        // runs the main window's code (hundreds of kilobytes, run in one task before the window
        // asks for its view); the syntax parsers, imported on demand, are a chunk of their own,
        // loaded when a page first colours a text itself.
        chunkFileNames: (chunk) =>
          chunk.moduleIds.some((id) => /node_modules[\\/]@vue[\\/]runtime-core[\\/]/.test(id)) ? 'assets/index-[hash].js' : 'assets/[name]-[hash].js',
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
