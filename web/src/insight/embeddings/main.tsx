import { mountAppPage } from "@/frame/root-frame";

import { EmbeddingsPage } from "./embeddings-page";

mountAppPage(<EmbeddingsPage />);
