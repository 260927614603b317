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
    chunkSizeWarningLimit: 4000,
    rollupOptions: {
      input: {
        main: fileURLToPath(new URL('./index.html', import.meta.url)),
        merge: fileURLToPath(new URL('./merge.html', import.meta.url)),
      },
    },
  },
  test: {
    environment: 'happy-dom',
    testTimeout: 30000,
    include: ['app/**/*.test.ts', 'main/**/*.test.ts', 'merge/**/*.test.ts', 'tools/**/*.test.ts'],
  },
})
