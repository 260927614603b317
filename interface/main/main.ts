import { createApp } from 'vue'
import '../style.css'
import { migrateStoredTab } from '../app/stores/storage'
import { installErrorHooks } from '../app/errors'
import { repositoriesStore } from '../app/repositories/store'
import { primeFirstRefresh } from '../app/shell/cadence'
import { readChrome } from '../app/shell/chrome'
import '../app/stores/theme'
import '../app/stores/editorFont'
import { homeDir } from '../framework/path'
import App from './App.vue'

migrateStoredTab()
// Home-relative paths once the home folder is known.
homeDir().then((home) => {
  repositoriesStore.home.value = home.replace(/\/+$/, '')
}, () => {})

// The repository's snapshot is read while the chrome is and the window is built, not after.
const query = new URLSearchParams(location.search)
if (!(query.get('root') && query.get('path'))) primeFirstRefresh()

// The header lays itself out from the window chrome, so it is read before anything mounts.
void readChrome().then(() => {
  const app = createApp(App)
  installErrorHooks(app, { windowHooks: true })
  app.mount('#app')
  performance.mark('velmor-mounted')
})
