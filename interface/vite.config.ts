import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vitest/config'
import type { Plugin } from 'vite'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'

// A page whose entry asks for what it needs first and then imports the rest of its code at once
// (the merge window: its view, then the window) names that code in its head too, so it is
// fetched beside the entry rather than once the entry has run.
function preloadWhatTheEntryImports(pages: string[]): Plugin {
  return {
    name: 'preload-what-the-entry-imports',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, { bundle, chunk, filename }) {
        if (!bundle || !chunk || !pages.some((page) => filename.endsWith(page))) return html
        const scripts = new Set<string>()
        const styles = new Set<string>()
        const visit = (file: string) => {
          const found = bundle[file]
          if (!found || found.type !== 'chunk' || scripts.has(file) || file === chunk.fileName) return
          scripts.add(file)
          for (const css of found.viteMetadata?.importedCss ?? []) styles.add(css)
          found.imports.forEach(visit)
        }
        chunk.dynamicImports.forEach(visit)
        const named = (file: string) => html.includes(`"./${file}"`)
        return [
          ...[...scripts].filter((file) => !named(file)).map((file) => ({ tag: 'link', attrs: { rel: 'modulepreload', crossorigin: true, href: `./${file}` }, injectTo: 'head' as const })),
          ...[...styles].filter((file) => !named(file)).map((file) => ({ tag: 'link', attrs: { rel: 'stylesheet', crossorigin: true, href: `./${file}` }, injectTo: 'head' as const })),
        ]
      },
    },
  }
}

// Both pages are served from inside the application under its own protocol, so every
// reference is relative and nothing is fetched from the network.
export default defineConfig({
  base: './',
  plugins: [vue(), tailwindcss(), preloadWhatTheEntryImports(['merge.html'])],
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
          chunk.moduleIds.some((id) => /node_modules[\\/]@vue[\\/]runtime-core[\\/]/.test(id)) ? 'assets/index-[hash].js'
            : chunk.moduleIds.some((id) => /framework[\\/]core\.ts$/.test(id)) ? 'assets/calls-[hash].js' : 'assets/[name]-[hash].js',
        // (the style sheet of the chunk of calls is the pages' own, which the bundler names after its helper)
        assetFileNames: (asset) => (asset.names.some((name) => name.startsWith('preload-helper')) ? 'assets/style-[hash][extname]' : 'assets/[name]-[hash][extname]'),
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
