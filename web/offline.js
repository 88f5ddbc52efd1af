/*
 * The page offline: its service worker (service-worker.js, made by the
 * build) keeps the page, its scripts and the module, so that once loaded
 * the page loads and tones without the network, and each visit online
 * looks for a new build. onReady is called once the worker has them all.
 */
export function workOffline(onReady) {
    if (!('serviceWorker' in navigator))
        return;
    // the page tones as well online without it, so a failure here only means no offline use
    navigator.serviceWorker.register('service-worker.js').then((registration) => {
        // a new build, looked for now rather than when the browser next gets round to it; not offline
        registration.update().catch(() => {});
        return navigator.serviceWorker.ready;
    }).then(onReady, () => {});
}
