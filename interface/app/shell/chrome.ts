// What the platform draws around the page: room for the window controls and whether a native
// menu bar exists. Read once before the page mounts, so the header lays itself out once.
import { ref } from 'vue'
import { api } from '../api'
import type { WindowChrome } from '../records'

const chrome = ref<WindowChrome>({ leading: 0, trailing: 0, menuBar: true })

export async function readChrome(): Promise<void> {
  try {
    chrome.value = await api.windowChrome()
  } catch {
    // keep the defaults
  }
}

export const chromeStore = { chrome, read: readChrome }
