// The file list drawn once, out of the page, from a made-up snapshot of three files while the
// answer worker reads the first real one. The desktop window's engine makes a function's code
// when it first runs and learns the shapes of what it reads over its first runs (the first
// rows took no longer with its compilers off), and a page builds its first rows once: built
// cold, they took a third longer there than in Chromium. Nothing of it is shown or kept.
import { createApp, h, nextTick, shallowRef } from 'vue'
import { packStatuses, unpackAnswer } from '../../framework/packedAnswer'
import type { FileStatus } from '../records'
import FileList from './FileList.vue'
import type { Section } from './fileList'

const madeUp: FileStatus[] = [
  { path: 'src/one.ts', originalPath: null, indexChange: 'modified', worktreeChange: 'unmodified', conflict: null },
  { path: 'src/two.ts', originalPath: null, indexChange: 'added', worktreeChange: 'modified', conflict: null },
  { path: 'three.md', originalPath: null, indexChange: 'unmodified', worktreeChange: 'modified', conflict: null },
]

/**
 * Draws the list as a snapshot's answer would, loading first and then its rows, and takes it
 * down; answers how many file rows it drew.
 */
export async function warmFileList(): Promise<number> {
  // the statuses as the answer worker hands them over, unpacked as the page unpacks an answer
  const { statuses } = unpackAnswer({ statuses: packStatuses(madeUp).packed }) as unknown as { statuses: FileStatus[] }
  const section = (list: FileStatus[]): Section =>
    ({ root: '/', title: 'main', statuses: list, isCommitTarget: true, unreadable: null, canRemove: false })
  const sections = shallowRef([section([])])
  const loading = shallowRef(true)
  const app = createApp({
    render: () => h(FileList, {
      sections: sections.value, selected: [], selectedIn: null, focused: null, focusedIn: null,
      loaded: !loading.value, loading: loading.value,
    }),
  })
  // a fault here costs the warm start, never the window
  app.config.errorHandler = () => {}
  const host = document.createElement('div')
  try {
    app.mount(host)
    sections.value = [section(statuses)]
    loading.value = false
    await nextTick()
    return host.querySelectorAll('[data-changed-file]').length
  } catch {
    return 0 // as above
  } finally {
    app.unmount()
  }
}
