// The merge window's entry. Its view is asked for first, and the window's code (the libraries,
// the stores, the page: most of what the window loads) fetched and run after: the backend
// answers and the answer worker reads the answer meanwhile, where asked from the page's setup
// the ask waited for all of it.
import '../style.css'
import { askFirstView } from './file'

askFirstView()
void import('./mergeApp')
