// Entry of the signed-in pages that only show their title for now (data-title on #root).
import { mountAppPage } from "@/frame/root-frame";

import { PlaceholderPage } from "./placeholder-page";

const title = document.getElementById("root")?.dataset.title ?? "Brindle";
mountAppPage(<PlaceholderPage title={title} />);
